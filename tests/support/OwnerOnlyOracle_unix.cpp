/*
 * Passes a file only when its mode has no group or other bits at all: 0600 passes, while 0640 and
 * 0601 fail.
 */
#include "tests/support/OwnerOnlyOracle.h"

#include <QFile>
#include <sys/stat.h>

bool OnlyTheOwnerMayRead(const QString& path, QString& why) {
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        why = QStringLiteral("(no such file)");
        return false;
    }
    why = QStringLiteral("mode %1").arg(status.st_mode & 07777, 4, 8, QChar('0'));
    return (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}
