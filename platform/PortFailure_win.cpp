#include "platform/PortFailure.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The name the user picked in the list ("COM6"), whichever form the port was given in.
QString ShownName(const QString& port) {
    const QString device = QStringLiteral("\\\\.\\");
    return port.startsWith(device) ? port.mid(device.size()) : port;
}

} // namespace

QString TPortFailure::DevicePath(const QString& port) {
    // A name with a folder of its own ("\\.\COM6", "\\?\...") is itself; a bare "COM10" means
    // nothing to CreateFile without the device folder.
    if (port.startsWith(QStringLiteral("\\\\"))) {
        return port;
    }
    return QStringLiteral("\\\\.\\") + port;
}

TPortFailure::TReason TPortFailure::ReasonOfOpenError(long error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        // Windows opens a port for one program at a time, and tells another that tries that
        // access is denied: on a bench that is a program holding the port, not a right the
        // user lacks.
        return TReason::InUse;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return TReason::NoSuchDevice;
    case ERROR_PRIVILEGE_NOT_HELD:
        return TReason::AccessRefused;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return TReason::NotSerial;
    default:
        return TReason::Other;
    }
}

TPortFailure::TReason TPortFailure::Diagnose(const QString& port, bool /*lockRefused*/) {
    if (port.isEmpty()) {
        return TReason::NoSuchDevice;
    }
    const std::wstring path = DevicePath(port).toStdWString();
    const HANDLE device = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return ReasonOfOpenError(static_cast<long>(::GetLastError()));
    }
    DCB state{};
    state.DCBlength = sizeof state;
    const bool serial = ::GetCommState(device, &state) != 0;
    ::CloseHandle(device);
    return serial ? TReason::Other : TReason::NotSerial;
}

QString TPortFailure::OwningGroup(const QString& /*port*/) {
    return QString();
}

TException TPortFailure::Error(TReason reason, const QString& port, const QString& systemText) {
    const QString where = ShownName(port);
    switch (reason) {
    case TReason::AccessRefused:
        return TException(
            TFailureKind::AccessRefused, QStringLiteral("Нет доступа к порту"),
            QStringLiteral("Система не дала открыть порт %1: у пользователя нет на него прав. "
                           "Попросите администратора этого компьютера открыть вам доступ к "
                           "порту.")
                .arg(where));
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
        return TException(
            TFailureKind::Busy, QStringLiteral("Порт занят другой программой"),
            QStringLiteral("Порт %1 занят другой программой: в Windows порт открывает только "
                           "одна программа сразу. Обычно это оставленная открытой терминальная "
                           "программа или второе окно Varnel. Закройте её и подключитесь снова.")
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
