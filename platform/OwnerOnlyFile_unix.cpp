/*
 * Checks and writes files meant for their owner alone, using the mode bits. Write opens without
 * following a final link or waiting on a FIFO, and writes bytes only once the descriptor proves
 * regular and its mode is set.
 */
#include "platform/OwnerOnlyFile.h"

#include "platform/Descriptor_unix.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {} // namespace

bool TOwnerOnlyFile::OthersMayRead(const QString& path) {
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

bool TOwnerOnlyFile::Write(const QString& path, const QByteArray& bytes) {
    const TDescriptor file(::open(
        QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    struct stat status = {};
    // The mode given to open applies only to a new file; fchmod also narrows an existing one.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fchmod(file.Get(), 0600) != 0) {
        return false;
    }
    // A short write counts as failure.
    return ::write(file.Get(), bytes.constData(), static_cast<size_t>(bytes.size())) ==
           bytes.size();
}

QString TOwnerOnlyFile::MendCommand(const QString& path) {
    return QStringLiteral("chmod 600 ") + path;
}
