#pragma once

#include <QString>

// A profile keeps one instrument's settings and records apart from every other's: the panel or
// the recorder started with `--profile NAME` reads and writes only
// Documents/Orlamet/Varnel/Профили/NAME. Without one, everything stays in Orlamet/Varnel.
class TProfile {
public:
    // 1 to 32 letters (any alphabet), digits, '-' or '_': a name that is one folder, never a
    // path, and that every file manager and shell shows as it is.
    static bool IsValidName(const QString& name);
    // The line that says which names are allowed.
    static QString NameRule();
    // The program folder as the settings store takes it: "/Varnel", or "/Varnel/Профили/NAME".
    static QString ProgramName(const QString& name);
    // The window's title before anything else is said in it: "Varnel", or "Varnel: NAME".
    static QString Title(const QString& name);
    // The folder that holds the profile's settings and records.
    static QString Folder(const QString& name);
    // What a second process on an open profile says; `holder` names the one that has it.
    static QString AlreadyOpenText(const QString& name, const QString& holder);
    // What a process says when the profile's lock cannot be made at all (no space, no right to
    // write, a folder that is none); `why` is the lock's own clause.
    static QString LockFailedText(const QString& name, const QString& why);
};
