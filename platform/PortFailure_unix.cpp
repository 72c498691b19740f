#include "platform/PortFailure.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

TPortFailure::TReason TPortFailure::ReasonOfOpenError(long error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return TPortFailure::TReason::AccessRefused;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
        return TPortFailure::TReason::NoSuchDevice;
    case EBUSY:
        return TPortFailure::TReason::InUse;
    case ENOTTY:
        return TPortFailure::TReason::NotSerial;
    default:
        return TPortFailure::TReason::Other;
    }
}

QString TPortFailure::DevicePath(const QString& port) {
    // Qt's own rule for names without a folder.
    if (port.startsWith(QChar('/')) || port.startsWith(QStringLiteral("./")) ||
        port.startsWith(QStringLiteral("../"))) {
        return port;
    }
    return QStringLiteral("/dev/") + port;
}

TPortFailure::TReason TPortFailure::Diagnose(const QString& port, bool lockRefused) {
    if (port.isEmpty()) {
        return TReason::NoSuchDevice;
    }
    const QByteArray path = QFile::encodeName(DevicePath(port));
    struct stat status = {};
    if (::stat(path.constData(), &status) != 0) {
        return ReasonOfOpenError(errno);
    }
    // Opening some character devices has effects (a watchdog starts counting), so a device that
    // is plainly no terminal is judged by its kind alone.
    if (!S_ISCHR(status.st_mode)) {
        return TReason::NotSerial;
    }
    if (::access(path.constData(), R_OK | W_OK) != 0) {
        return ReasonOfOpenError(errno);
    }
    if (lockRefused) {
        // The file may be opened, yet Qt refused: the lock of another program, or its exclusive
        // hold on the terminal.
        return TReason::InUse;
    }
    // Qt opened the device and then gave up on it; opening it once more says why.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return ReasonOfOpenError(errno);
    }
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal ? TReason::Other : TReason::NotSerial;
}

QString TPortFailure::OwningGroup(const QString& port) {
    struct stat status = {};
    const QByteArray path = QFile::encodeName(DevicePath(port));
    if (!port.isEmpty() && ::stat(path.constData(), &status) == 0) {
        if (const group* owner = ::getgrgid(status.st_gid); owner != nullptr && owner->gr_name) {
            QString name = QString::fromLocal8Bit(owner->gr_name);
            // Root's group is no group a user joins.
            if (!name.isEmpty() && status.st_gid != 0) {
                return name;
            }
        }
    }
    return QStringLiteral("dialout");
}

QString TPortFailure::ShownName(const QString& port) {
    return DevicePath(port);
}

QString TPortFailure::AccessAdvice(const QString& port) {
    return QStringLiteral("Добавьте пользователя в группу %1 (sudo usermod -a -G %1 $USER), "
                          "затем выйдите из системы и войдите заново.")
        .arg(OwningGroup(port));
}

QString TPortFailure::InUseClause() {
    return QString();
}
