#pragma once

#include <QByteArray>
#include <QString>

// A file only its owner may read: a password's. On Linux that is mode 600; on Windows an access
// list that grants nobody but the owner, the system and the administrators.
class TOwnerOnlyFile {
public:
    // Whether the open file's access lets anyone else read it (Windows; on Linux the mode read
    // with the file says it, platform/NamedFile).
    static bool OthersMayRead(const QString& path);
    // Creates or replaces the regular file `path` with `bytes`, readable by its owner alone
    // whatever the umask or the folder's inherited access; false when it cannot.
    static bool Write(const QString& path, const QByteArray& bytes);
    // What the user types to leave the file to its owner: "chmod 600 PATH", or on Windows
    // icacls's command that drops the inherited access and grants the user alone.
    static QString MendCommand(const QString& path);
};
