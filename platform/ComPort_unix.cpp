#include "platform/ComPort.h"

#include "platform/ComPortImpl.h"

#include "platform/Exception.h"
#include "platform/PortFailure.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <unistd.h>

// Silent unless QT_LOGGING_RULES asks for it: opens, closes and refusals for a fault report.
Q_LOGGING_CATEGORY(lcPort, "varnel.port", QtWarningMsg)

namespace {

// What Qt may hold of bytes nobody has read yet. The link reads every answer whole and drops
// whatever passes a frame (1030 bytes), so this is never reached while it listens; it keeps a
// line that never falls silent from piling bytes up in Qt if it ever does not. Qt reads no more
// from the driver until there is room, and the driver drops what its own buffer cannot hold.
constexpr qint64 readBufferBytes = qint64{64} * 1024;

// Milliseconds a write of `count` bytes may take: 100 per byte and 1000 more.
int WriteTimeout(int count) {
    return 100 * count + 1000;
}

TComErrors LineErrorsOf(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        return {TComError::ceIO};
    default:
        // Qt 6 reports no parity, framing, break or overrun conditions; the rest are failures
        // of calls, which the calls themselves raise.
        return {};
    }
}

// udev's links keep naming an adapter after it is plugged into another socket, where
// /dev/ttyUSB0 may become /dev/ttyUSB1. Each link that leads to a device joins the list, its
// text naming the device it leads to.
void AddByIdLinks(const QString& byIdFolder, QStringList& names, QStringList& texts) {
    const QDir folder(byIdFolder);
    const QFileInfoList links = folder.entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink() || !link.exists()) {
            continue;
        }
        const QString target = link.canonicalFilePath();
        const QString path = folder.absoluteFilePath(link.fileName());
        if (names.contains(path)) {
            continue;
        }
        QString text = QStringLiteral("→ ") + target;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (QFileInfo(names[i]).canonicalFilePath() == target && !texts[i].isEmpty()) {
                text += QStringLiteral(", ") + texts[i];
                break;
            }
        }
        names << path;
        texts << text;
    }
}

void SortWithoutCase(const QStringList& names, const QStringList& texts, QStringList& paths,
                     QStringList& descriptions) {
    std::vector<qsizetype> order(static_cast<std::size_t>(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return QString::compare(names[a], names[b], Qt::CaseInsensitive) < 0;
    });
    paths.clear();
    descriptions.clear();
    for (const qsizetype i : order) {
        paths << names[i];
        descriptions << texts[i];
    }
}

// QSerialPort and the watch for a hang-up on its descriptor.
class TSystemPort final : public TComPort::TImpl {
public:
    explicit TSystemPort(TComPort& owner);
    ~TSystemPort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return port.isOpen(); }
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetPort(const QString& name) override;
    QString Port() const override { return portName; }
    void SetBaudRate(int rate) override;
    int BaudRate() const override { return baudRate; }

private:
    void HandleReadyRead();
    void HandleError(QSerialPort::SerialPortError error);
    // Closes a port whose device is gone, unless a call of ours is inside Qt right now.
    void DropVanishedPort();
    // A hang-up on the open port's descriptor is the device going away, whether or not Qt
    // reports it: Qt 6.4 calls it a read error, Qt 6.8 says nothing.
    void WatchForHangUp();
    void HandleHangUpWatch();
    void StopHangUpWatch();
    void ClosePort();
    // Writes what the driver takes at once, when Qt holds nothing queued; returns the count.
    int WriteDirect(const std::uint8_t* buffer, int count);

    TComPort& owner;
    QSerialPort port;
    QString portName = QStringLiteral("COM1");
    int baudRate = 9600;
    // Set while Read, Write or ClearBuffer is inside QSerialPort.
    bool busy = false;
    bool vanished = false;
    // A duplicate of the port's descriptor, so the watch never meets Qt's own notifier on it.
    int watchedHandle = -1;
    // A child of the port; it may be stopped from inside its own signal, so it goes with
    // deleteLater, or with the port.
    QSocketNotifier* hangUpWatch = nullptr;
};

} // namespace

TSystemPort::TSystemPort(TComPort& owner) : owner(owner) {
    QObject::connect(&port, &QSerialPort::readyRead, &port, [this] { HandleReadyRead(); });
    QObject::connect(&port, &QSerialPort::errorOccurred, &port,
                     [this](QSerialPort::SerialPortError error) { HandleError(error); });
}

TSystemPort::~TSystemPort() {
    QObject::disconnect(&port, nullptr, nullptr, nullptr);
    ClosePort();
}

void TSystemPort::Open() {
    if (port.isOpen()) {
        return;
    }
    port.setPortName(portName);
    port.setBaudRate(baudRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.setReadBufferSize(readBufferBytes);
    vanished = false;
    if (!port.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port.error();
        const QString systemText = port.errorString();
        port.clearError();
        // Qt calls a refused access and another program's lock both a permission error: the
        // device itself tells them apart.
        const TPortFailure::TReason reason =
            error == QSerialPort::DeviceNotFoundError
                ? TPortFailure::TReason::NoSuchDevice
                : TPortFailure::Diagnose(portName, error == QSerialPort::PermissionError);
        qCDebug(lcPort).noquote() << "open" << portName << "refused:" << systemText;
        throw TPortFailure::Error(reason, portName, systemText);
    }
    // A pseudo-terminal has no modem lines: Qt refuses DTR and RTS there, and the port works
    // all the same.
    port.setDataTerminalReady(true);
    port.setRequestToSend(true);
    port.clearError();
    if (vanished || !port.isOpen()) {
        qCDebug(lcPort).noquote() << "open" << portName << "lost at once";
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка открытия порта"));
    }
    WatchForHangUp();
    qCDebug(lcPort).noquote() << "open" << portName << baudRate << "baud";
}

void TSystemPort::Close() {
    ClosePort();
    port.clearError();
}

void TSystemPort::ClosePort() {
    StopHangUpWatch();
    if (port.isOpen()) {
        port.close();
        qCDebug(lcPort).noquote() << "closed" << portName;
    }
}

void TSystemPort::WatchForHangUp() {
    StopHangUpWatch();
    watchedHandle = ::fcntl(static_cast<int>(port.handle()), F_DUPFD_CLOEXEC, 0);
    if (watchedHandle < 0) {
        // Without the watch a vanished device is still noticed where Qt reports it.
        return;
    }
    // An exception notifier wakes for a hang-up or an error alone; a read notifier would wake,
    // and cost a call, with every answer, which Qt's own notifier already reads.
    hangUpWatch = new QSocketNotifier(watchedHandle, QSocketNotifier::Exception, &port);
    QObject::connect(hangUpWatch, &QSocketNotifier::activated, &port,
                     [this] { HandleHangUpWatch(); });
}

void TSystemPort::HandleHangUpWatch() {
    pollfd state{watchedHandle, POLLPRI, 0};
    if (::poll(&state, 1, 0) <= 0) {
        return;
    }
    // Urgent data, which a serial line never has, is no hang-up.
    if ((state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        HandleError(QSerialPort::ResourceError);
    }
}

void TSystemPort::StopHangUpWatch() {
    if (hangUpWatch != nullptr) {
        hangUpWatch->setEnabled(false);
        hangUpWatch->deleteLater();
        hangUpWatch = nullptr;
    }
    if (watchedHandle >= 0) {
        ::close(watchedHandle);
        watchedHandle = -1;
    }
}

int TSystemPort::Read(std::uint8_t* buffer, int count) {
    if (!port.isOpen()) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Порт не открыт"));
    }
    if (count <= 0) {
        return 0;
    }
    qint64 got = 0;
    {
        const QScopedValueRollback guard(busy, true);
        got = port.read(reinterpret_cast<char*>(buffer), count);
    }
    DropVanishedPort();
    if (got < 0) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка чтения из порта"));
    }
    return static_cast<int>(got);
}

int TSystemPort::Write(const std::uint8_t* buffer, int count) {
    if (!port.isOpen()) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Порт не открыт"));
    }
    if (count <= 0) {
        return 0;
    }
    qint64 put = 0;
    bool failed = false;
    {
        const QScopedValueRollback guard(busy, true);
        port.clearError();
        put = WriteDirect(buffer, count);
        if (put < count) {
            const qint64 queued =
                port.write(reinterpret_cast<const char*>(buffer) + put, count - put);
            put = queued < 0 ? queued : put + queued;
        }
        if (put < 0) {
            failed = true;
        } else if (port.bytesToWrite() > 0 && !port.waitForBytesWritten(WriteTimeout(count))) {
            // Running out of time is no failure: the count says what went.
            failed =
                port.error() != QSerialPort::NoError && port.error() != QSerialPort::TimeoutError;
            put -= std::min<qint64>(put, port.bytesToWrite());
        }
    }
    DropVanishedPort();
    if (failed || vanished) {
        throw TException(TFailureKind::WriteFailed, QStringLiteral("Ошибка записи в порт"));
    }
    return static_cast<int>(put);
}

int TSystemPort::WriteDirect(const std::uint8_t* buffer, int count) {
    // A request is a few bytes that the driver takes at once. Through Qt it would cost a write
    // notifier switched on and off and an extra turn of the event loop for every poll; the
    // recorder on a Pi counts those. Anything short of a whole frame, and every error, is left
    // to Qt, which queues the rest or reports the failure as it always does.
    if (port.bytesToWrite() > 0) {
        return 0;
    }
    ssize_t n = -1;
    do {
        n = ::write(port.handle(), buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<int>(n);
}

void TSystemPort::ClearBuffer(bool input, bool output) {
    if (!port.isOpen()) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Порт не открыт"));
    }
    QSerialPort::Directions directions;
    if (input) {
        directions |= QSerialPort::Input;
    }
    if (output) {
        directions |= QSerialPort::Output;
    }
    if (!directions) {
        return;
    }
    bool cleared = false;
    {
        const QScopedValueRollback guard(busy, true);
        cleared = port.clear(directions);
    }
    DropVanishedPort();
    if (!cleared || vanished) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка очистки буфера порта"));
    }
}

void TSystemPort::SetPort(const QString& name) {
    if (port.isOpen()) {
        throw TException(QStringLiteral("Порт открыт"),
                         QStringLiteral("Порт нельзя сменить, пока он открыт."));
    }
    portName = name;
}

void TSystemPort::SetBaudRate(int rate) {
    if (port.isOpen() && !port.setBaudRate(rate)) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Ошибка установки скорости порта"));
    }
    baudRate = rate;
}

QList<TComPort::TDevice> TComPort::SystemDevices() {
    QList<TDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.append(TDevice{info.systemLocation(), info.manufacturer(), info.description(),
                               info.serialNumber()});
    }
    return devices;
}

void TComPort::ListPorts(const QList<TDevice>& devices, const QString& byIdFolder,
                         QStringList& paths, QStringList& descriptions) {
    QStringList names;
    QStringList texts;
    for (const TDevice& device : devices) {
        if (!device.path.isEmpty() && !names.contains(device.path)) {
            names << device.path;
            texts << DescriptionOf(device);
        }
    }
    if (!byIdFolder.isEmpty()) {
        AddByIdLinks(byIdFolder, names, texts);
    }
    SortWithoutCase(names, texts, paths, descriptions);
}

QString TComPort::DeviceLinkFolder() {
    return QStringLiteral("/dev/serial/by-id");
}

void TSystemPort::HandleReadyRead() {
    auto handler = owner.OnRxChar;
    const qint64 waiting = port.bytesAvailable();
    if (!handler || waiting <= 0) {
        return;
    }
    try {
        handler(static_cast<int>(std::min<qint64>(waiting, INT_MAX)));
    } catch (...) {
        // Dropped on purpose: owners guard their handlers; an exception must still never cross
        // the event loop.
    }
}

void TSystemPort::HandleError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
        if (vanished) {
            return;
        }
        // The device is gone (an unplugged adapter, a pseudo-terminal whose far end closed).
        // Left open, the port repeats this error as fast as the loop spins; on a hung-up
        // pseudo-terminal Qt calls it a read error rather than a resource error.
        vanished = true;
        DropVanishedPort();
    }
    const TComErrors errors = LineErrorsOf(error);
    auto handler = owner.OnError;
    if (errors.IsEmpty() || !handler || busy) {
        return;
    }
    try {
        handler(errors);
    } catch (...) {
        // Dropped on purpose, as in HandleReadyRead.
    }
}

void TSystemPort::DropVanishedPort() {
    if (vanished && !busy && port.isOpen()) {
        ClosePort();
    }
}

std::unique_ptr<TComPort::TImpl> TComPort::TImpl::Make(TComPort& owner) {
    return std::make_unique<TSystemPort>(owner);
}
