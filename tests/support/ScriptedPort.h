#pragma once

#include "platform/PortFailure.h"
#include "platform/SerialPort.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class TVirtualClock;

// What a test can make a scripted port fail at.
enum class TPortOp {
    Open,
    Close,
    SetPort,
    SetBaudRate,
    Write,
    Read,
    Clear,
    Enum,
};

// One write seen by the far end, with the virtual time it was made at.
struct TScriptedWrite {
    QByteArray bytes;
    qint64 time = 0;
};

// A serial port driven by the test: it delivers bytes as the far end sends them, records every
// write, fails where told, and vanishes like an unplugged adapter. It keeps the contract of
// TSerialPort: Read takes at most the bytes waiting, the rest stay until read or cleared.
class TScriptedPort : public TSerialPort {
public:
    // `clock` stamps writes and runs the responder; without one writes are stamped 0 and the
    // responder answers at once.
    explicit TScriptedPort(TVirtualClock* clock = nullptr);
    TScriptedPort(const TScriptedPort&) = delete;
    TScriptedPort& operator=(const TScriptedPort&) = delete;
    ~TScriptedPort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return open; }
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetPort(const QString& port) override;
    QString Port() const override { return portName; }
    void SetBaudRate(int rate) override;
    int BaudRate() const override { return baudRate; }
    void EnumComPorts(QStringList& list, QStringList& descriptions) override;

    // --- the far end ---
    // Appends `bytes` to the input and raises OnRxChar with the count now waiting. A closed or
    // vanished port drops them, as a driver would, and raises nothing.
    void Receive(const QByteArray& bytes);
    // Raises OnRxChar with any count, whatever waits (for counts a driver should never give).
    void RaiseRxChar(int count);
    void RaiseLineError(TComErrors errors);
    // The device goes away: the port closes itself, and opening fails until Reappear.
    void Vanish();
    void Reappear();
    bool Vanished() const { return vanished; }

    // Answers each write: `responder` gets the bytes written and returns the reply (empty:
    // none), which arrives `delayMs` of virtual time later in one piece, or in pieces of
    // `chunk` bytes `gapMs` apart when `chunk` > 0. An empty responder stops answering.
    using TResponder = std::function<QByteArray(const QByteArray& request)>;
    void SetResponder(TResponder responder, int delayMs = 10, int chunk = 0, int gapMs = 0);

    // --- failures ---
    // The next `times` calls of `op` fail (negative: every call until Heal). A foreign failure
    // throws std::runtime_error instead of TException.
    void Fail(TPortOp op, int times = -1, bool foreign = false);
    void Heal(TPortOp op) { Fail(op, 0); }
    // The next `times` opens fail as the real port fails for `reason` (negative: every open
    // until Heal(TPortOp::Open)).
    void FailOpen(TPortFailure::TReason reason, int times = -1);
    // The next `times` calls of `op` raise `error` itself.
    void FailWith(TPortOp op, const TException& error, int times = -1);

    // --- what the test sees ---
    const QList<TScriptedWrite>& Writes() const { return writes; }
    void ClearWrites() { writes.clear(); }
    // Bytes waiting unread.
    const QByteArray& Input() const { return input; }
    // Every call made on the port, in order: "Open", "Close", "Read 44", "Write 8",
    // "ClearBuffer in", "ClearBuffer out", "SetPort ttyUSB0", "SetBaudRate 9600", "Enum",
    // each also when it failed.
    const QStringList& Calls() const { return calls; }
    void ClearCalls() { calls.clear(); }
    // The list EnumComPorts gives, before sorting, and the description of each (none when
    // `descriptions` is shorter).
    void SetPortList(const QStringList& ports, const QStringList& descriptions = {}) {
        portList = ports;
        portDescriptions = descriptions;
    }

private:
    struct TFailure {
        int times = 0;
        bool foreign = false;
        // Raised in place of the operation's own text.
        std::optional<TException> error;
        // For Open: raised as the real port raises it for this reason and the port's name.
        std::optional<TPortFailure::TReason> reason;
    };
    // Throws when a failure of `op` is scripted, using up one of its calls.
    void Check(TPortOp op, const QString& message);
    void Deliver(const QByteArray& reply);

    TVirtualClock* clock;
    bool open = false;
    bool vanished = false;
    QString portName = QStringLiteral("COM1");
    int baudRate = 9600;
    QByteArray input;
    QList<TScriptedWrite> writes;
    QStringList calls;
    QStringList portList;
    QStringList portDescriptions;
    std::array<TFailure, 8> failures{};
    TResponder responder;
    int responseDelay = 10;
    int responseChunk = 0;
    int responseGap = 0;
    // Scheduled replies hold a weak reference, so a released port receives nothing.
    std::shared_ptr<TScriptedPort*> self;
};
