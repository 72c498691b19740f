#pragma once

#include <QByteArray>
#include <QString>

// The file that holds the broker's password: its first line, readable by its owner only. A file
// that anyone else may read is refused, as ssh refuses such a key: the password would already be
// out.
class TMqttPasswordFile {
public:
    enum class TProblem { None, Unreadable, Exposed };
    struct TResult {
        TProblem problem = TProblem::None;
        QByteArray password;
    };

    static TResult Read(const QString& path);
    // Creates or replaces the file with mode 600 (whatever the umask; on Windows an access list
    // of the owner, the system and the administrators), the password and a line break; false
    // when it cannot.
    static bool Write(const QString& path, const QByteArray& password);
};
