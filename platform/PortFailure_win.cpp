#include "platform/PortFailure.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

// The name the user picked in the list ("COM6"), whichever form the port was given in.
QString TPortFailure::ShownName(const QString& port) {
    const QString device = QStringLiteral("\\\\.\\");
    return port.startsWith(device) ? port.mid(device.size()) : port;
}

QString TPortFailure::AccessAdvice(const QString& /*port*/) {
    return QStringLiteral("Попросите администратора этого компьютера открыть вам доступ к порту.");
}

QString TPortFailure::InUseClause() {
    return QStringLiteral(": в Windows порт открывает только одна программа сразу. Обычно это "
                          "оставленная открытой терминальная программа или второе окно Varnel");
}
