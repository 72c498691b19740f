#pragma once

#include "platform/MbapCodec.h"
#include "platform/PortAddress.h"
#include "platform/SerialPort.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <memory>

class QTcpSocket;
class QTimer;

// The port of an instrument behind a serial device server, over one TCP connection: either a
// Modbus gateway (Modbus TCP, through TMbapCodec) or a transparent converter (the RTU bytes as
// they are). To the link it is a serial port: Open starts the connection and returns at once,
// a write made meanwhile goes out when it is made, and a connection that cannot be made is told
// through OnFailed. A connection the far end ends is made again at the next write; only a
// connection that cannot be made again is a failure.
class TTcpPort : public TSerialPort {
public:
    // Name resolution and the handshake together; a little under the link's four tries of
    // 500 ms, so that a host that does not answer is told as such, not as a silent instrument.
    static constexpr int connectTimeoutMs = 1500;
    // Bytes past this, unread, are dropped: nothing the instrument says is longer.
    static constexpr int receiveLimit = 1024;

    TTcpPort();
    TTcpPort(const TTcpPort&) = delete;
    TTcpPort& operator=(const TTcpPort&) = delete;
    ~TTcpPort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return opened; }
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    // `name` must be an address (TPortAddress::Parse); raises while open.
    void SetPort(const QString& name) override;
    QString Port() const override { return portName; }
    void SetBaudRate(int rate) override { baudRate = rate; }
    int BaudRate() const override { return baudRate; }
    // An address has no list of its own.
    void EnumComPorts(QStringList& list, QStringList& descriptions) override;

    // Whether the connection is still being made.
    bool IsConnecting() const;
    const TMbapCodec& Codec() const { return codec; }

private:
    // Starts a new connection; the port is open already.
    void Connect();
    void HandleConnected();
    void HandleReadyRead();
    void HandleError(QAbstractSocket::SocketError error);
    void HandleConnectTimeout();
    // The connection could not be made: closed, and told.
    void FailConnect(TFailureKind kind, const QString& reason);
    // The far end ended a connection that was made.
    void DropConnection();
    void ReleaseSocket();
    void Deliver(const std::uint8_t* bytes, int count);
    QString Where() const;

    TPortAddress address;
    QString portName;
    int baudRate = 9600;
    bool opened = false;
    // A connect failed and its report waits in the event loop: the link, which has not heard of
    // it yet, may still clear, write and read; that is no port gone from under it.
    bool failureUntold = false;
    // Counts the connections begun, so that a failure told late is told of its own.
    std::uint64_t attempt = 0;
    // A child of nothing, released with deleteLater: it may be let go from its own signal.
    QTcpSocket* socket = nullptr;
    std::unique_ptr<QTimer> connectTimer;
    TMbapCodec codec;
    // What the link has not read yet, as RTU bytes.
    QByteArray received;
    // A write made while the connection is being made.
    QByteArray unsent;
};
