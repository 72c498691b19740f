#include "platform/ComPort.h"

#include "platform/ComPortImpl.h"

#include "platform/Exception.h"
#include "platform/PortFailure.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

// windows.h comes before the headers that need its types.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <setupapi.h>
// clang-format on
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

// What the reader keeps unread at most. The link reads each answer as it comes; more than this
// is a line gone mad or a program that stopped reading, and the oldest bytes are the ones to go.
constexpr qsizetype keptLimit = 1 << 20;

// A call failing so after the port opened is the device gone: a USB adapter pulled out fails
// the pending read with access denied or an aborted operation, a bad command thereafter; a
// pseudo-terminal whose far end closed reads as a broken pipe.
bool IsDeviceGone(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}

TComErrors LineErrorsOf(DWORD flags) {
    TComErrors errors;
    const std::pair<DWORD, TComError> known[] = {
        {CE_BREAK, TComError::ceBreak},   {CE_FRAME, TComError::ceFrame},
        {CE_MODE, TComError::ceMode},     {CE_OVERRUN, TComError::ceOverrun},
        {CE_RXOVER, TComError::ceRxOver}, {CE_RXPARITY, TComError::ceRxParity},
        {CE_TXFULL, TComError::ceTxFull},
    };
    for (const auto& [flag, error] : known) {
        if ((flags & flag) != 0) {
            errors.Include(error);
        }
    }
    return errors;
}

std::wstring Wide(const QString& text) {
    return text.toStdWString();
}

// A kernel handle closed with its owner.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE handle) : value(handle) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { Reset(); }
    void Reset(HANDLE handle = nullptr) {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) {
            ::CloseHandle(value);
        }
        value = handle;
    }
    HANDLE Get() const { return value; }
    // Hands the handle on: this one no longer closes it.
    HANDLE Release() {
        const HANDLE handle = value;
        value = nullptr;
        return handle;
    }
    bool Valid() const { return value != nullptr && value != INVALID_HANDLE_VALUE; }

private:
    HANDLE value = nullptr;
};

// GUID_DEVINTERFACE_COMPORT, the interface every COM port's driver offers; ntddser.h, which
// names it, needs the driver kit's types.
constexpr GUID comPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// ReadOnce's answer when the stop event ended the read: no error code of the system.
constexpr DWORD readStopped = MAXDWORD;

// Every member of either set.
TComErrors Joined(TComErrors a, TComErrors b) {
    for (const TComError error :
         {TComError::ceBreak, TComError::ceFrame, TComError::ceIO, TComError::ceMode,
          TComError::ceOverrun, TComError::ceRxOver, TComError::ceRxParity, TComError::ceTxFull}) {
        if (b.Contains(error)) {
            a.Include(error);
        }
    }
    return a;
}

HANDLE ManualEvent() {
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The open port's handle and its reader. The reader thread waits for the device's bytes with
// an overlapped ReadFile, keeps them, and posts each event to `receiver`, which lives on the
// thread that made the port; it never waits for that thread, so Close may join it from there.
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
    // What the reader hands over, under `lock`.
    struct TShared {
        std::mutex lock;
        QByteArray kept;
        TComErrors errors;
        bool bytesPosted = false;
        bool errorsPosted = false;
    };

    void ReaderLoop(unsigned generation);
    // One overlapped read into `chunk`: 0 with `got` bytes, the system's error, or readStopped.
    DWORD ReadOnce(HANDLE readEvent, std::vector<char>& chunk, DWORD& got);
    // Keeps what a read brought and the line errors, and posts what the port's thread must hear.
    void Keep(unsigned generation, const char* bytes, DWORD got, DWORD flags);
    // Tells the port's thread that the device is gone, unless the reader was told to stop.
    void ReaderFailed(unsigned generation, const char* call, DWORD error);
    void Post(unsigned generation, void (TSystemPort::*handler)());
    void HandleBytes();
    void HandleErrors();
    void HandleGone();
    // The device opened and found to be a serial port; raises the reason it is not.
    HANDLE OpenDevice() const;
    // 8N1, the rate, the time-outs, both directions purged, the reader's stop event.
    void Configure();
    void ApplyRate(int rate);
    void ClosePort();
    void RequireOpen() const;

    TComPort& owner;
    QObject receiver;
    QString portName = QStringLiteral("COM1");
    int baudRate = 9600;
    THandle device;
    THandle stopEvent;
    std::thread reader;
    TShared shared;
    // Counts opens and closes: an event posted for a port since closed finds another number.
    std::atomic<unsigned> generation{0};
    std::atomic<bool> stopping{false};
    bool vanished = false;
};

} // namespace

void TSystemPort::Open() {
    if (device.Valid()) {
        return;
    }
    device.Reset(OpenDevice());
    try {
        Configure();
    } catch (...) {
        ClosePort();
        throw;
    }
    {
        const std::lock_guard guard(shared.lock);
        shared.kept.clear();
        shared.errors = TComErrors();
        shared.bytesPosted = false;
        shared.errorsPosted = false;
    }
    vanished = false;
    stopping = false;
    const unsigned current = ++generation;
    try {
        reader = std::thread([this, current] { ReaderLoop(current); });
    } catch (const std::system_error&) {
        ClosePort();
        throw TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"));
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
    stopEvent.Reset(ManualEvent());
    if (!stopEvent.Valid()) {
        throw TException(TFailureKind::OpenRefused, QStringLiteral("Ошибка открытия порта"));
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
    if (reader.joinable()) {
        stopping = true;
        ::SetEvent(stopEvent.Get());
        reader.join();
    }
    ++generation;
    stopEvent.Reset();
    if (device.Valid()) {
        device.Reset();
        qCDebug(lcPort).noquote() << "closed" << portName;
    }
    const std::lock_guard guard(shared.lock);
    shared.kept.clear();
    shared.errors = TComErrors();
}

void TSystemPort::ReaderLoop(unsigned current) {
    THandle readEvent(ManualEvent());
    if (!readEvent.Valid()) {
        ReaderFailed(current, "CreateEvent", ::GetLastError());
        return;
    }
    std::vector<char> chunk(4096);
    while (::WaitForSingleObject(stopEvent.Get(), 0) != WAIT_OBJECT_0) {
        DWORD got = 0;
        const DWORD error = ReadOnce(readEvent.Get(), chunk, got);
        if (error == readStopped) {
            return;
        }
        // Windows ends a read that timed out with success and no bytes; wine with this error,
        // and the bytes it has.
        if (error != 0 && error != ERROR_TIMEOUT) {
            ReaderFailed(current, "ReadFile", error);
            return;
        }
        DWORD flags = 0;
        COMSTAT status{};
        // A pseudo-terminal under wine answers no ClearCommError (ERROR_NOT_READY): that is no
        // device gone, only a line that tells no errors.
        const bool asked = ::ClearCommError(device.Get(), &flags, &status) != 0;
        const DWORD askError = asked ? 0 : ::GetLastError();
        Keep(current, chunk.data(), got, flags);
        if (!asked && IsDeviceGone(askError)) {
            ReaderFailed(current, "ClearCommError", askError);
            return;
        }
    }
}

DWORD TSystemPort::ReadOnce(HANDLE readEvent, std::vector<char>& chunk, DWORD& got) {
    OVERLAPPED pending{};
    pending.hEvent = readEvent;
    ::ResetEvent(readEvent);
    DWORD error = ::ReadFile(device.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), nullptr,
                             &pending) != 0
                      ? 0
                      : ::GetLastError();
    if (error == 0) {
        ::GetOverlappedResult(device.Get(), &pending, &got, TRUE);
        return 0;
    }
    if (error != ERROR_IO_PENDING) {
        return error;
    }
    const HANDLE waits[2] = {stopEvent.Get(), readEvent};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
        // The read must be over before its buffer and its event go.
        ::CancelIoEx(device.Get(), &pending);
        ::GetOverlappedResult(device.Get(), &pending, &got, TRUE);
        return readStopped;
    }
    return ::GetOverlappedResult(device.Get(), &pending, &got, FALSE) != 0 ? 0 : ::GetLastError();
}

void TSystemPort::Keep(unsigned current, const char* bytes, DWORD got, DWORD flags) {
    bool postBytes = false;
    bool postErrors = false;
    {
        const std::lock_guard guard(shared.lock);
        if (got > 0) {
            shared.kept.append(bytes, static_cast<qsizetype>(got));
            if (shared.kept.size() > keptLimit) {
                shared.kept.remove(0, shared.kept.size() - keptLimit);
                flags |= CE_RXOVER;
            }
            postBytes = !shared.bytesPosted;
            shared.bytesPosted = true;
        }
        const TComErrors errors = LineErrorsOf(flags);
        if (!errors.IsEmpty()) {
            shared.errors = Joined(shared.errors, errors);
            postErrors = !shared.errorsPosted;
            shared.errorsPosted = true;
        }
    }
    if (postBytes) {
        Post(current, &TSystemPort::HandleBytes);
    }
    if (postErrors) {
        Post(current, &TSystemPort::HandleErrors);
    }
}

void TSystemPort::ReaderFailed(unsigned current, const char* call, DWORD error) {
    if (stopping) {
        return;
    }
    qCDebug(lcPort).noquote() << call << "failed on" << portName << "with" << error;
    // Any read that fails ends the reader: one that failed at once would fail again at once.
    Post(current, &TSystemPort::HandleGone);
}

void TSystemPort::Post(unsigned current, void (TSystemPort::*handler)()) {
    QMetaObject::invokeMethod(
        &receiver,
        [this, current, handler] {
            if (current == generation.load()) {
                (this->*handler)();
            }
        },
        Qt::QueuedConnection);
}

void TSystemPort::HandleBytes() {
    qsizetype waiting = 0;
    {
        const std::lock_guard guard(shared.lock);
        shared.bytesPosted = false;
        waiting = shared.kept.size();
    }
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
    TComErrors errors;
    {
        const std::lock_guard guard(shared.lock);
        shared.errorsPosted = false;
        errors = shared.errors;
        shared.errors = TComErrors();
    }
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
    const std::lock_guard guard(shared.lock);
    const qsizetype n = std::min<qsizetype>(count, shared.kept.size());
    std::memcpy(buffer, shared.kept.constData(), static_cast<std::size_t>(n));
    shared.kept.remove(0, n);
    return static_cast<int>(n);
}

int TSystemPort::Write(const std::uint8_t* buffer, int count) {
    RequireOpen();
    if (count <= 0) {
        return 0;
    }
    THandle done(ManualEvent());
    if (!done.Valid()) {
        throw TException(TFailureKind::WriteFailed, QStringLiteral("Ошибка записи в порт"));
    }
    OVERLAPPED pending{};
    pending.hEvent = done.Get();
    DWORD put = 0;
    DWORD error = 0;
    if (::WriteFile(device.Get(), buffer, static_cast<DWORD>(count), nullptr, &pending) == 0) {
        error = ::GetLastError();
    }
    bool cancelled = false;
    if (error == 0 || error == ERROR_IO_PENDING) {
        error = 0;
        // The driver bounds the write itself; the wait is a little longer, for a driver that
        // does not.
        if (::WaitForSingleObject(done.Get(), WriteTimeout(count) + 1000) != WAIT_OBJECT_0) {
            cancelled = ::CancelIoEx(device.Get(), &pending) != 0;
        }
        if (::GetOverlappedResult(device.Get(), &pending, &put, TRUE) == 0) {
            error = ::GetLastError();
        }
    }
    // Running out of time is no failure: the count says what went.
    if (error == ERROR_TIMEOUT || (cancelled && error == ERROR_OPERATION_ABORTED)) {
        error = 0;
    }
    if (error != 0) {
        qCDebug(lcPort).noquote() << "WriteFile failed on" << portName << "with" << error;
        if (IsDeviceGone(error)) {
            vanished = true;
            ClosePort();
        }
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
    // No abort flags: the reader's read stays pending, and an aborted one would read as the
    // device gone.
    if (::PurgeComm(device.Get(), what) == 0) {
        const DWORD error = ::GetLastError();
        if (IsDeviceGone(error)) {
            vanished = true;
            ClosePort();
        }
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка очистки буфера порта"));
    }
    if (input) {
        const std::lock_guard guard(shared.lock);
        shared.kept.clear();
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
