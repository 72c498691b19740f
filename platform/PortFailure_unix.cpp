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

TException TPortFailure::Error(TReason reason, const QString& port, const QString& systemText) {
    const QString where = DevicePath(port);
    switch (reason) {
    case TReason::AccessRefused: {
        const QString group = OwningGroup(port);
        return TException(
            TFailureKind::AccessRefused, QStringLiteral("Нет доступа к порту"),
            QStringLiteral("Система не дала открыть порт %1: у пользователя нет на него прав. "
                           "Добавьте пользователя в группу %2 (sudo usermod -a -G %2 $USER), "
                           "затем выйдите из системы и войдите заново.")
                .arg(where, group));
    }
    case TReason::NoSuchDevice:
        if (port.isEmpty()) {
            return TException(TFailureKind::NoSuchDevice,
                              QStringLiteral("Попытка открыть несуществующий COM-порт"),
                              QStringLiteral("Порт не выбран. Выберите порт в меню «Порт»."));
        }
        return TException(TFailureKind::NoSuchDevice,
                          QStringLiteral("Попытка открыть несуществующий COM-порт"),
                          QStringLiteral("Порта %1 в системе нет. Подключите адаптер или "
                                         "выберите другой порт в меню «Порт».")
                              .arg(where));
    case TReason::InUse:
        return TException(TFailureKind::Busy, QStringLiteral("Порт занят другой программой"),
                          QStringLiteral("Порт %1 занят другой программой. Закройте её и "
                                         "подключитесь снова.")
                              .arg(where));
    case TReason::NotSerial:
        return TException(TFailureKind::NotSerial,
                          QStringLiteral("Устройство не является последовательным портом"),
                          QStringLiteral("%1 не последовательный порт. Выберите другой порт в "
                                         "меню «Порт».")
                              .arg(where));
    case TReason::Other:
        break;
    }
    if (systemText.isEmpty()) {
        return TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"),
                          QStringLiteral("Система не открыла порт %1.").arg(where));
    }
    return TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"),
                      QStringLiteral("Система не открыла порт %1: %2").arg(where, systemText));
}
