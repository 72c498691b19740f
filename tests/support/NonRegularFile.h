#pragma once

#include <QString>

// The things a path may name in place of the file a program expects, made for a test: each
// system makes those it has (Windows has no FIFO or /dev/zero), and a test skips the rest.
enum class TNonRegularFile {
    Fifo,            // a FIFO no one writes to: a plain open for reading waits for ever
    LinkToZero,      // a symbolic link to /dev/zero: endless
    LinkToNull,      // a symbolic link to /dev/null: a device that reads empty
    Directory,       // a folder
    LinkToFifo,      // a symbolic link to a FIFO beside it
    LinkToDirectory, // a symbolic link to a folder beside it
    Huge,            // a sparse regular file of 64 MiB: far past any bound, costing no space
};

// Every kind, for a table of cases.
inline constexpr TNonRegularFile allNonRegularFiles[] = {
    TNonRegularFile::Fifo,      TNonRegularFile::LinkToZero, TNonRegularFile::LinkToNull,
    TNonRegularFile::Directory, TNonRegularFile::LinkToFifo, TNonRegularFile::LinkToDirectory,
    TNonRegularFile::Huge,
};

const char* NonRegularFileName(TNonRegularFile kind);
// The words a refusal of `kind` says what the file is with ("именованный канал", "папка"); a
// huge file is told by its bound, `tooLarge`, which differs from one kind of file to another.
const char* NonRegularFileClause(TNonRegularFile kind, const char* tooLarge);
// Makes `kind` at `path` (what a link leads to goes beside it); false when this system has no
// such thing.
bool MakeNonRegularFile(TNonRegularFile kind, const QString& path);
// What is at `path` without following a link: its type, a link's target, a file's size and
// bytes' hash, a folder's entries. The same before and after proves nothing was written there.
QString Fingerprint(const QString& path);
