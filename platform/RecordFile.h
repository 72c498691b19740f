#pragma once

#include <QString>
#include <QtGlobal>

// A record's file at the level of the system, for the recorder's writer thread: created only if
// it is new, written a row at a time, and each row made durable before the next. Failures are
// errno numbers (ENOSPC, EACCES, ...) on either system, so that the record tells them alike.
// RecordFile_unix.cpp: open(2), write(2), fdatasync(2); RecordFile_win.cpp: the C runtime's
// descriptors, whose _commit is FlushFileBuffers.
namespace NRecordFile {

// A descriptor of the new file `path`, or -1 with `error` set (EEXIST: the name is taken).
int CreateNew(const QString& path, int& error);
// What one write took of `size` bytes (a row is one write), or -1 with `error` set.
qint64 Write(int fd, const char* data, qint64 size, int& error);
// 0 once the written rows are on the disk, or the error.
int SyncData(int fd);
// The file's name in its folder made as durable as its rows, where the system needs it.
void SyncFolder(const QString& folder);
// Whether the file was removed while open: where the system allows that, writes to it go nowhere.
bool Removed(int fd);
void Close(int fd);
// The error number of an exceeded disk quota, or 0 where the system has none.
int QuotaError();

} // namespace NRecordFile
