#pragma once

#include "link/CallBackObject.h"
#include "link/Frame.h"
#include "link/FrameQueue.h"
#include "platform/ComponentFactory.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// Where the link stands in one exchange with the instrument. The silence and response timers
// run exactly in the states that need them, so the state alone says what the link waits for.
enum class TLinkState : std::uint8_t {
    // Nothing under way. Bytes that arrive now are still a response, framed by silence.
    Idle,
    // lastCmd waits for 3.5 characters of quiet after the last byte on the line.
    WriteHeld,
    // A frame went out; the response timer runs.
    AwaitingAnswer,
    // Bytes came; the silence timer runs until 46 ms pass without more.
    Receiving,
    // A failure was reported: silent (late bytes dropped) until the owner writes or closes.
    GivenUp,
};

// Modbus RTU master transport over one serial port: writes one frame at a time, takes 46 ms
// without new bytes as the end of a response (and more bytes than a frame holds without them as
// a failed one, since a line that never falls silent would otherwise be listened to for ever),
// waits at most 500 ms for an answer and resends the last frame up to three times. Everything
// runs on the GUI thread.
//
// Two rules keep it off the instrument's answer on a half-duplex line: a frame asked for while
// an exchange runs waits for its end, and no frame goes out sooner than 3.5 characters after
// the last byte on the line. Once it has given up and said so, it stays silent (late bytes are
// read and dropped) until its owner writes again or closes the port.
class TComInterface {
public:
    // `owner` makes the port component and the timers. Raises "Нет соединения" when the
    // port component cannot be created.
    TComInterface(TComponentFactory& owner, TCallBackObject* callback);
    TComInterface(const TComInterface&) = delete;
    TComInterface& operator=(const TComInterface&) = delete;
    virtual ~TComInterface();

    // Raises "Нет соединения" with the component's reason, when it gave one, as the detail.
    void OpenPort();
    void ClosePort();
    // Starts an exchange with `bytes`, which becomes lastCmd. Never raises.
    void WriteBytes(std::unique_ptr<TFrame> bytes);
    void SetPort(const QString& port);
    void SetRate(const QString& rate);
    void GetAvailablePorts(QStringList& target);
    // The same, with a text beside each port that the user knows the device by (may be empty).
    void GetAvailablePorts(QStringList& target, QStringList& descriptions);
    void Dispose();
    const TFrame* GetLastCmd() const { return lastCmd.get(); }
    void AddCmd(std::unique_ptr<TFrame> cmd);
    // A request from outside the owner (a client of the served line): queued and written as the
    // owner's are, its accepted answer handed to `answerTo`'s Callback and any failure (an
    // exception answer with its code) to its ShowError, not to the link's own receivers. It is
    // never resent and its failure gives nothing up: the line is the owner's, and one client's
    // request the instrument will not answer must not cost the owner its line. Neither of
    // `answerTo`'s receivers may write to the link: what it sends next waits for the event loop.
    void AddCmd(std::unique_ptr<TFrame> cmd, std::shared_ptr<TCallBackObject> answerTo);
    // Whether a frame with the same bytes already waits in the queue.
    bool IsCmdWaiting(const TFrame& cmd) const { return cmdQueue.Contains(cmd); }
    // Writes the frame at the head of the queue; while an exchange runs, it goes out when the
    // exchange ends with an accepted response instead.
    void SendNextCmd();
    void SetResponseTimeOut(int value);
    TLinkState State() const { return state; }
    // What the user reads for an answer the link cannot take: damaged, cut short, too long, or
    // answering something not asked.
    static TException DamagedAnswer();

protected:
    void StopTimers();
    bool TryResend();
    virtual void ProcessResponse();
    void OnBytesReceived(int count);
    void OnLineError(TComErrors errors);
    void OnResponseTimeout();
    // The port's open failed after Open returned.
    void OnPortFailed(const TException& failure);

    // Writes lastCmd again: the shared steps of a first write and a resend.
    void WriteLastCmd();
    void DetachHandlers();
    // Reports a failure the link gives up on.
    void ReportError(const TException& error);
    // Stops everything and reports: the link then stays silent.
    void GiveUp(const TException& error);
    // A write waits, or a response is awaited or arriving.
    bool IsExchangeInProgress() const;
    // The two states that run on the silence and response timers.
    bool IsAnswerAwaited() const;
    // Keeps the line quiet for 3.5 characters after `bytes` just written (0: bytes received).
    void HoldLine(int bytes);
    bool IsLineQuiet() const;
    // Wakes the held write when the line's quiet time is over.
    void ArmLineGapTimer();
    void OnLineQuiet();
    // Reads what arrived after a give-up and drops it.
    void DropBytes(int count);
    // More bytes than a frame holds arrived without a silence: read and dropped, and, when an
    // answer was owed, the exchange fails as a damaged answer does. Nothing waits for the
    // silence, which such a line may never give.
    void RejectOverflow(int count);

    // The response handling both link classes share: a new ReadBuf from the port, `check`
    // (which raises to reject the frame), Callback; a failure resends or gives up. With
    // `answersOnly`, a frame that came while no answer was owed is read and dropped unchecked.
    void HandleResponse(const std::function<void(TFrame&)>& check, bool answersOnly);
    // Its steps: a new ReadBuf filled from the port; the accepted frame handed to Callback; the
    // resend or give-up of a failed one.
    void ReadResponse();
    void DeliverResponse();
    void FailResponse(std::exception_ptr error);
    // Runs a timer tick or port event and swallows whatever it raises: every failure has been
    // handled where it arose, and none may reach the event loop.
    void RunHandler(const std::function<void()>& handler) noexcept;
    // Runs `call` on the port. No port, or any failure of it, runs `undo` and raises
    // "Нет соединения", the link's one word for a port it cannot use.
    void CallPort(const std::function<void(TSerialPort&)>& call,
                  const std::function<void()>& undo = nullptr);
    // Runs `call` on the port and tells whether it went through.
    bool TryPort(const std::function<void(TSerialPort&)>& call) noexcept;

    std::unique_ptr<TTimer> byteTimer;
    std::unique_ptr<TTimer> responseTimeoutTimer;
    std::unique_ptr<TSerialPort> BComPort;
    // Bytes of the response under way, waiting in the port: never more than a frame holds, since
    // more without a silence is rejected as it arrives.
    std::int32_t bytesRecieved = 0;
    // Bytes read and dropped while a write waits for the line to fall quiet: on a line that never
    // does, a frame's worth of them fails the exchange as a response too long would.
    std::int32_t bytesWhileHeld = 0;
    // A request went out and nothing has answered it yet: bytes that arrive otherwise answer
    // nothing that was asked, and are dropped when their silence comes.
    bool isAnswerOwed = false;
    TCallBackObject* callbackObject = nullptr;
    std::unique_ptr<TFrame> lastCmd;
    std::unique_ptr<TFrame> ReadBuf;
    TFrameQueue cmdQueue;
    std::int32_t currentResponseTimeOut = 500;
    std::int32_t effortsToReconnect = 0;
    // The line must stay quiet until this time on the owner's clock (NowUs), 3.5 characters
    // after its last byte. Kept as a time, not as a timer restarted at every byte received, so
    // an answer costs no wake-up after its end: a write asks whether the line is quiet yet.
    TComponentFactory* clockOwner = nullptr;
    qint64 quietUntilUs = 0;
    // One-shot: runs only while a held write waits for the line's quiet time to end.
    std::unique_ptr<TTimer> lineGapTimer;
    // The owner asked for the next frame while an exchange ran: it goes out when the exchange
    // ends with an accepted response. A request, not a state of the line, so it may stand
    // beside any state that IsExchangeInProgress calls busy.
    bool isSendDeferred = false;

private:
    // The transitions: the only writers of `state`, each with the timers its new state runs.
    void EnterIdle();
    void EnterWriteHeld();
    // A frame went out. A response whose silence tick is still due stays Receiving: the tick
    // then finds the input the write discarded.
    void EnterWritten();
    void EnterReceiving(int count);
    void EnterGivenUp();

    // Writes `bytes` as lastCmd, its answer owed to `answerTo` (empty: the link's receivers).
    void WriteFor(std::shared_ptr<TCallBackObject> answerTo, std::unique_ptr<TFrame> bytes);
    // The outside request under way ends in `error`: handed back, and the line left to the next.
    void HandBack(const TException& error);
    // The outside request under way can no longer be answered: its asker hears `error`.
    void AbandonOutsideRequest(const TException& error) noexcept;

    TLinkState state = TLinkState::Idle;
    // Who lastCmd's answer goes to when it came from outside the owner; empty otherwise.
    std::shared_ptr<TCallBackObject> lastAnswerTo;
};
