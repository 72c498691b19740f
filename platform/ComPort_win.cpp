#include "platform/ComPort.h"

#include "platform/ComPortImpl.h"
#include "platform/Exception.h"
#include "platform/OverlappedIo_win.h"
#include "platform/PortFailure.h"
#include "platform/PortReader_win.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <numeric>
#include <system_error>
#include <vector>

// windows.h (Handle_win.h) comes before the headers that need its types.
#include <setupapi.h>
// The printer spooler's SetPort, should a header bring it in, is no name of ours.
#undef SetPort

// Silent unless QT_LOGGING_RULES asks for it: opens, closes and refusals for a fault report.
Q_LOGGING_CATEGORY(lcPort, "varnel.port", QtWarningMsg)

namespace {

// Milliseconds a write of `count` bytes may take: 100 per byte and 1000 more.
DWORD WriteTimeout(int count) {
    return 100U * static_cast<DWORD>(count) + 1000U;
}

// A read that waits this long with nothing received ends empty, and the reader asks the driver
// for line errors; a stop never waits for it, since it cancels the read.
constexpr DWORD idleReadMs = 250;
// A read hands over what came once the line is this quiet after a byte: ten characters at
// 9600 baud, well inside the link's own 46 ms silence, so an answer's bursts stay apart.
constexpr DWORD byteGapMs = 10;

std::wstring Wide(const QString& text) {
    return text.toStdWString();
}

// GUID_DEVINTERFACE_COMPORT, the interface every COM port's driver offers; ntddser.h, which
// names it, needs the driver kit's types.
constexpr GUID comPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// The open port's handle and its reader (platform/PortReader_win.h), whose news this half posts to
// `receiver`, which lives on the thread that made the port; the reader never waits for that
// thread, so Close may stop it from there.
class TSystemPort final : public TComPort::TImpl {
public:
    explicit TSystemPort(TComPort& owner) : owner(owner) {}
    ~TSystemPort() override { ClosePort(); }

    void Open() override;
    void Close() override { ClosePort(); }
    bool Connected() const override { return device.Valid(); }
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetPort(const QString& name) override;
    QString Port() const override { return portName; }
    void SetBaudRate(int rate) override;
    int BaudRate() const override { return baudRate; }

private:
    // Told by the reader on its thread: posted to the port's thread, for this open port only.
    void Tell(unsigned generation, TPortReader::TNews news);
    void HandleBytes();
    void HandleErrors();
    void HandleGone();
    // The device opened and found to be a serial port; raises the reason it is not.
    HANDLE OpenDevice() const;
    // 8N1, the rate, the time-outs, both directions purged.
    void Configure();
    void ApplyRate(int rate);
    // Closes the port whose device was found gone by a call of ours.
    void DropGonePort(DWORD error);
    void ClosePort();
    void RequireOpen() const;

    TComPort& owner;
    QObject receiver;
    QString portName = QStringLiteral("COM1");
    int baudRate = 9600;
    THandle device;
    std::unique_ptr<TPortReader> reader;
    // Counts opens and closes: news posted for a port since closed finds another number.
    std::atomic<unsigned> generation{0};
    bool vanished = false;
};

void TSystemPort::Open() {
    if (device.Valid()) {
        return;
    }
    device.Reset(OpenDevice());
    vanished = false;
    const unsigned current = ++generation;
    try {
        Configure();
        reader = std::make_unique<TPortReader>(
            device.Get(), [this, current](TPortReader::TNews news) { Tell(current, news); });
    } catch (const std::system_error&) {
        ClosePort();
        throw TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"));
    } catch (...) {
        ClosePort();
        throw;
    }
    qCDebug(lcPort).noquote() << "open" << portName << baudRate << "baud";
}

HANDLE TSystemPort::OpenDevice() const {
    if (portName.isEmpty()) {
        throw TPortFailure::Error(TPortFailure::TReason::NoSuchDevice, portName);
    }
    const std::wstring path = Wide(TPortFailure::DevicePath(portName));
    // Windows opens a port for one program at a time: no sharing is the only mode it has.
    THandle opened(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!opened.Valid()) {
        const DWORD error = ::GetLastError();
        const QString systemText = qt_error_string(static_cast<int>(error));
        qCDebug(lcPort).noquote() << "open" << portName << "refused:" << error << systemText;
        throw TPortFailure::Error(TPortFailure::ReasonOfOpenError(static_cast<long>(error)),
                                  portName, systemText);
    }
    DCB state{};
    state.DCBlength = sizeof state;
    if (::GetCommState(opened.Get(), &state) == 0) {
        qCDebug(lcPort).noquote() << "open" << portName << "is no serial port";
        throw TPortFailure::Error(TPortFailure::TReason::NotSerial, portName);
    }
    return opened.Release();
}

void TSystemPort::Configure() {
    ApplyRate(baudRate);
    // Each read returns once the line has been quiet for a moment after a byte, or empty after
    // the idle time; each write is bounded by the driver as the link bounds it. The form that
    // returns at the first byte (both read times MAXDWORD) is not used: wine leaves such an
    // overlapped read pending until its buffer is full.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = byteGapMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = idleReadMs;
    timeouts.WriteTotalTimeoutMultiplier = 100;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (::SetCommTimeouts(device.Get(), &timeouts) == 0 ||
        ::PurgeComm(device.Get(), PURGE_RXCLEAR | PURGE_TXCLEAR) == 0) {
        const DWORD error = ::GetLastError();
        throw TPortFailure::Error(TPortFailure::TReason::Other, portName,
                                  qt_error_string(static_cast<int>(error)));
    }
}

void TSystemPort::ApplyRate(int rate) {
    DCB state{};
    state.DCBlength = sizeof state;
    if (::GetCommState(device.Get(), &state) == 0) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка установки скорости порта"));
    }
    state.BaudRate = static_cast<DWORD>(rate);
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    state.fDsrSensitivity = FALSE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    // An error would otherwise stop every read and write until the driver is asked for it.
    state.fAbortOnError = FALSE;
    if (::SetCommState(device.Get(), &state) == 0) {
        const DWORD error = ::GetLastError();
        throw TPortFailure::Error(TPortFailure::TReason::Other, portName,
                                  qt_error_string(static_cast<int>(error)));
    }
}

void TSystemPort::ClosePort() {
    // The reader first: its read ends before the device's handle goes.
    reader.reset();
    ++generation;
    if (device.Valid()) {
        device.Reset();
        qCDebug(lcPort).noquote() << "closed" << portName;
    }
}

void TSystemPort::DropGonePort(DWORD error) {
    if (TPortReader::IsDeviceGone(error)) {
        vanished = true;
        ClosePort();
    }
}

void TSystemPort::Tell(unsigned current, TPortReader::TNews news) {
    void (TSystemPort::*handler)() = &TSystemPort::HandleBytes;
    if (news == TPortReader::TNews::Errors) {
        handler = &TSystemPort::HandleErrors;
    } else if (news == TPortReader::TNews::Gone) {
        handler = &TSystemPort::HandleGone;
    }
    QMetaObject::invokeMethod(
        &receiver,
        [this, current, handler] {
            if (current == generation.load() && reader) {
                (this->*handler)();
            }
        },
        Qt::QueuedConnection);
}

void TSystemPort::HandleBytes() {
    const qsizetype waiting = reader->BytesWaiting();
    auto handler = owner.OnRxChar;
    if (!handler || waiting <= 0) {
        return;
    }
    try {
        handler(static_cast<int>(std::min<qsizetype>(waiting, INT_MAX)));
    } catch (...) {
        // Dropped on purpose: owners guard their handlers; an exception must still never cross
        // the event loop.
    }
}

void TSystemPort::HandleErrors() {
    const TComErrors errors = reader->TakeErrors();
    auto handler = owner.OnError;
    if (!handler || errors.IsEmpty()) {
        return;
    }
    try {
        handler(errors);
    } catch (...) {
        // Dropped on purpose, as in HandleBytes.
    }
}

void TSystemPort::HandleGone() {
    if (vanished) {
        return;
    }
    // The device is gone (an adapter pulled out, a pseudo-terminal whose far end closed): the
    // port closes once, and the link hears one line error, as on Linux.
    qCDebug(lcPort).noquote() << reader->Failure() << "on" << portName;
    vanished = true;
    ClosePort();
    auto handler = owner.OnError;
    if (!handler) {
        return;
    }
    try {
        handler(TComErrors{TComError::ceIO});
    } catch (...) {
        // Dropped on purpose, as in HandleBytes.
    }
}

void TSystemPort::RequireOpen() const {
    if (!device.Valid()) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Порт не открыт"));
    }
}

int TSystemPort::Read(std::uint8_t* buffer, int count) {
    RequireOpen();
    if (count <= 0) {
        return 0;
    }
    return reader->Take(buffer, count);
}

int TSystemPort::Write(const std::uint8_t* buffer, int count) {
    RequireOpen();
    if (count <= 0) {
        return 0;
    }
    // The bytes go from a block of the write's own, which outlives the call should the system
    // never say it is over.
    TOverlappedIo write(device.Get(), static_cast<std::size_t>(count));
    if (!write.Valid()) {
        throw TException(TFailureKind::WriteFailed, QStringLiteral("Ошибка записи в порт"));
    }
    std::memcpy(write.Data(), buffer, static_cast<std::size_t>(count));
    DWORD error = write.StartWrite(static_cast<DWORD>(count));
    bool cancelled = false;
    if (error == ERROR_IO_PENDING) {
        // The driver bounds the write itself; the wait is a little longer, for a driver that
        // does not. Whatever ends the wait, the write is over before its block goes.
        if (::WaitForSingleObject(write.Event(), WriteTimeout(count) + 1000) != WAIT_OBJECT_0) {
            cancelled = true;
            write.End();
        }
        error = 0;
    }
    DWORD put = 0;
    if (error == 0) {
        // ERROR_IO_INCOMPLETE should even the cancel's wait have failed.
        error = write.Result(put);
    }
    // Running out of time is no failure: the count says what went.
    if (error == ERROR_TIMEOUT || (cancelled && error == ERROR_OPERATION_ABORTED)) {
        error = 0;
    }
    if (error != 0) {
        qCDebug(lcPort).noquote() << "WriteFile failed on" << portName << "with" << error;
        DropGonePort(error);
        throw TException(TFailureKind::WriteFailed, QStringLiteral("Ошибка записи в порт"));
    }
    return static_cast<int>(put);
}

void TSystemPort::ClearBuffer(bool input, bool output) {
    RequireOpen();
    DWORD what = 0;
    if (input) {
        what |= PURGE_RXCLEAR;
    }
    if (output) {
        what |= PURGE_TXCLEAR;
    }
    if (what == 0) {
        return;
    }
    // No abort flags: an aborted read would look like the device gone. The reader cancels its
    // own read under way instead, and drops with it whatever came before the purge.
    const DWORD error = reader->Purge(what);
    if (error != 0) {
        DropGonePort(error);
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка очистки буфера порта"));
    }
}

void TSystemPort::SetPort(const QString& name) {
    if (device.Valid()) {
        throw TException(QStringLiteral("Порт открыт"),
                         QStringLiteral("Порт нельзя сменить, пока он открыт."));
    }
    portName = name;
}

void TSystemPort::SetBaudRate(int rate) {
    if (device.Valid()) {
        try {
            ApplyRate(rate);
        } catch (const TException&) {
            throw TException(TFailureKind::PortGone,
                             QStringLiteral("Ошибка установки скорости порта"));
        }
    }
    baudRate = rate;
}

} // namespace

namespace {

QString RegistryText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        return QString();
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                           &size) != ERROR_SUCCESS) {
        return QString();
    }
    return QString::fromWCharArray(text.data());
}

QString DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, nullptr, 0, &size);
    if (size == 0) {
        return QString();
    }
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                            reinterpret_cast<BYTE*>(text.data()), size,
                                            nullptr) == 0 ||
        type != REG_SZ) {
        return QString();
    }
    return QString::fromWCharArray(text.data());
}

// What SetupAPI knows of each adapter that is a COM port, by its port name.
QList<TComPort::TDevice> AdapterDevices() {
    QList<TComPort::TDevice> adapters;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&comPortInterface, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return adapters;
    }
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info) != 0; ++i) {
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const QString port = RegistryText(key, L"PortName");
        ::RegCloseKey(key);
        if (port.isEmpty()) {
            continue;
        }
        QString product = DeviceProperty(set, info, SPDRP_FRIENDLYNAME);
        // "USB Serial Port (COM6)": the list names the port beside it already.
        const QString suffix = QStringLiteral(" (") + port + QChar(')');
        if (product.endsWith(suffix, Qt::CaseInsensitive)) {
            product.chop(suffix.size());
        }
        if (product.isEmpty()) {
            product = DeviceProperty(set, info, SPDRP_DEVICEDESC);
        }
        std::vector<wchar_t> id(512, L'\0');
        QString serial;
        if (::SetupDiGetDeviceInstanceIdW(set, &info, id.data(), static_cast<DWORD>(id.size()),
                                          nullptr) != 0) {
            serial = TComPort::SerialOfInstanceId(QString::fromWCharArray(id.data()));
        }
        adapters.append(
            TComPort::TDevice{port, DeviceProperty(set, info, SPDRP_MFG), product, serial});
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return adapters;
}

} // namespace

QList<TComPort::TDevice> TComPort::SystemDevices() {
    QList<TDevice> devices;
    HKEY key = nullptr;
    const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                                        KEY_QUERY_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) {
        // No serial port was ever there since the system started.
        return devices;
    }
    if (opened != ERROR_SUCCESS) {
        throw TException(QStringLiteral("Ошибка получения списка портов"),
                         qt_error_string(static_cast<int>(opened)));
    }
    const QList<TDevice> adapters = AdapterDevices();
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD nameSize = 256;
        wchar_t data[256] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG got = ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataSize);
        if (got == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (got != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        const QString port = QString::fromWCharArray(data).trimmed();
        if (port.isEmpty()) {
            continue;
        }
        TDevice device{port, QString(), QString(), QString()};
        for (const TDevice& adapter : adapters) {
            if (adapter.path.compare(port, Qt::CaseInsensitive) == 0) {
                device = adapter;
                device.path = port;
                break;
            }
        }
        devices.append(device);
    }
    ::RegCloseKey(key);
    return devices;
}

void TComPort::ListPorts(const QList<TDevice>& devices, const QString& /*byIdFolder*/,
                         QStringList& paths, QStringList& descriptions) {
    QStringList names;
    QStringList texts;
    for (const TDevice& device : devices) {
        if (!device.path.isEmpty() && !names.contains(device.path, Qt::CaseInsensitive)) {
            names << device.path;
            texts << DescriptionOf(device);
        }
    }
    std::vector<qsizetype> order(static_cast<std::size_t>(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return NaturalLess(names[a], names[b]); });
    paths.clear();
    descriptions.clear();
    for (const qsizetype i : order) {
        paths << names[i];
        descriptions << texts[i];
    }
}

QString TComPort::DeviceLinkFolder() {
    return QString();
}

std::unique_ptr<TComPort::TImpl> TComPort::TImpl::Make(TComPort& owner) {
    return std::make_unique<TSystemPort>(owner);
}
