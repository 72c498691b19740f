#pragma once

#include "platform/MbapCodec.h"
#include "platform/NameLookup.h"
#include "platform/PortAddress.h"
#include "platform/SerialPort.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <memory>
#include <vector>

class QTcpSocket;
class QTimer;

// The port of an instrument behind a serial device server, over one TCP connection: either a
// Modbus gateway (Modbus TCP, through TMbapCodec) or a transparent converter (the RTU bytes as
// they are). To the link it is a serial port: Open starts the connection and returns at once,
// a write made meanwhile goes out when it is made, and a connection that cannot be made is told
// through OnFailed. A connection the far end ends is made again at the next write; only a
// connection that cannot be made again is a failure.
//
// A name may stand for several addresses. Each gets a connection of its own, the next started
// when the one before fails or after nextAddressDelayMs without an answer (RFC 8305), while the
// earlier ones go on; the first that connects is kept. So a dead first address (a host gone
// from the network, which drops the handshake) costs a quarter of a second, not the try.
class TTcpPort : public TSerialPort {
public:
    // One whole try: the lookup and every address's handshake. A little under the link's four
    // tries of 500 ms, so that a host that does not answer is told as such, not as a silent
    // instrument.
    static constexpr int connectTimeoutMs = 1500;
    static constexpr int nextAddressDelayMs = 250;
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
    // The connection's native handle, -1 while none is made: what the system holds for it can
    // be read back through it.
    long long SocketDescriptor() const;
    const TMbapCodec& Codec() const { return codec; }

private:
    enum class TPhase {
        // No connection, none being made: the next write starts one.
        Idle,
        Resolving,
        // The addresses' handshakes under way.
        Racing,
        Connected,
    };

    // Starts a new connection; the port is open already.
    void Connect();
    void HandleResolved(std::uint64_t forAttempt, const TNameLookup::TResult& result);
    void StartRace(const QList<QHostAddress>& addresses);
    void TryNextAddress();
    void HandleContenderConnected(QTcpSocket* contender);
    void HandleContenderError(QTcpSocket* contender, QAbstractSocket::SocketError error);
    // Keeps the one failure of the race worth telling once every address has failed.
    void NoteRaceFailure(QTcpSocket* contender, QAbstractSocket::SocketError error);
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
    // The address and, for a name of several, the addresses tried.
    QString WhereTried() const;

    TPortAddress address;
    QString portName;
    int baudRate = 9600;
    bool opened = false;
    TPhase phase = TPhase::Idle;
    // A connect failed and its report waits in the event loop: the link, which has not heard of
    // it yet, may still clear, write and read; that is no port gone from under it.
    bool failureUntold = false;
    // Counts the connections begun, so that a failure told late is told of its own.
    std::uint64_t attempt = 0;
    // The connection made. Children of nothing, released with deleteLater: each may be let go
    // from its own signal.
    QTcpSocket* socket = nullptr;
    // The handshakes under way, in the order they began.
    std::vector<QTcpSocket*> contenders;
    QList<QHostAddress> untried;
    QList<QHostAddress> tried;
    // What the race's failed addresses said, the most telling kept: a refusal before the rest.
    TFailureKind raceFailureKind = TFailureKind::OpenRefused;
    QString raceFailure;
    bool raceRefused = false;
    TNameLookup lookup;
    std::unique_ptr<QTimer> connectTimer;
    std::unique_ptr<QTimer> nextAddressTimer;
    TMbapCodec codec;
    // What the link has not read yet, as RTU bytes.
    QByteArray received;
    // A write made while the connection is being made.
    QByteArray unsent;
};
