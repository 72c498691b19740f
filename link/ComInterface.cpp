#include "link/ComInterface.h"

#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

// Silent unless QT_LOGGING_RULES asks for it: the trace a bench sends with a fault report.
Q_LOGGING_CATEGORY(lcLink, "varnel.link", QtWarningMsg)

namespace {

const QString& NoConnection() {
    static const QString text = QStringLiteral("Нет соединения");
    return text;
}

// A failed port call as the link reports it: "Нет соединения", the user's one word for a port
// it cannot use, with the reason the port component gave (if any) under it as what to do, and
// the kind the component found. A failure the component did not classify is the port's.
TException PortFailureOf(std::exception_ptr error) {
    QString reason;
    TFailureKind kind = TFailureKind::PortGone;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& caught) {
        reason = TException::DetailOf(caught);
        if (TException::KindOf(caught) != TFailureKind::Internal) {
            kind = TException::KindOf(caught);
        }
    } catch (...) {
        // Dropped on purpose: a foreign object thrown by the port says nothing more than that
        // the port failed.
    }
    return TException(kind, NoConnection(), reason);
}

QByteArray HexOf(const TFrame& frame) {
    const int size = std::clamp(frame.size, 0, TFrame::Capacity);
    return QByteArray(reinterpret_cast<const char*>(frame.data.data()), size).toHex(' ');
}

} // namespace

TComInterface::TComInterface(TComponentFactory& owner, TCallBackObject* callback)
    : clockOwner(&owner) {
    currentResponseTimeOut = 500;
    try {
        BComPort = owner.CreateSerialPort();
    } catch (...) {
        throw TException(NoConnection());
    }
    if (!BComPort) {
        throw TException(NoConnection());
    }
    // Handlers run from the event loop: nothing may escape them.
    BComPort->OnRxChar = [this](int count) { RunHandler([&] { OnBytesReceived(count); }); };
    BComPort->OnError = [this](TComErrors errors) { RunHandler([&] { OnLineError(errors); }); };
    BComPort->OnFailed = [this](const TException& failure) {
        RunHandler([&] { OnPortFailed(failure); });
    };

    byteTimer = owner.CreateTimer();
    byteTimer->SetEnabled(false);
    // Virtual at tick time, so a subclass's response handling runs.
    byteTimer->OnTimer = [this] { RunHandler([&] { ProcessResponse(); }); };
    byteTimer->SetInterval(46);

    responseTimeoutTimer = owner.CreateTimer();
    responseTimeoutTimer->SetEnabled(false);
    responseTimeoutTimer->OnTimer = [this] { RunHandler([&] { OnResponseTimeout(); }); };
    responseTimeoutTimer->SetInterval(currentResponseTimeOut);

    lineGapTimer = owner.CreateTimer();
    lineGapTimer->SetEnabled(false);
    lineGapTimer->OnTimer = [this] { RunHandler([&] { OnLineQuiet(); }); };

    callbackObject = callback;
}

TComInterface::~TComInterface() {
    DetachHandlers();
    // Nobody is left to tell of a failure.
    TryPort([](TSerialPort& port) { port.Close(); });
}

void TComInterface::CallPort(const std::function<void(TSerialPort&)>& call,
                             const std::function<void()>& undo) {
    try {
        if (!BComPort) {
            throw TException(NoConnection());
        }
        call(*BComPort);
    } catch (...) {
        TException failure = PortFailureOf(std::current_exception());
        if (undo) {
            undo();
        }
        throw failure;
    }
}

bool TComInterface::TryPort(const std::function<void(TSerialPort&)>& call) noexcept {
    try {
        CallPort(call);
        return true;
    } catch (...) {
        return false;
    }
}

void TComInterface::OpenPort() {
    CallPort([](TSerialPort& port) { port.Open(); },
             [this] {
                 StopTimers();
                 // A half-done open leaves nothing behind.
                 TryPort([](TSerialPort& port) { port.Close(); });
             });
}

void TComInterface::ClosePort() {
    AbandonOutsideRequest(TException(TFailureKind::PortGone, NoConnection()));
    cmdQueue.Clear();
    // Whatever was under way is abandoned; the line's own quiet time still runs.
    isSendDeferred = false;
    EnterIdle();
    if (BComPort) {
        CallPort([](TSerialPort& port) { port.Close(); });
    }
}

void TComInterface::WriteBytes(std::unique_ptr<TFrame> bytes) {
    WriteFor(nullptr, std::move(bytes));
}

void TComInterface::WriteFor(std::shared_ptr<TCallBackObject> answerTo,
                             std::unique_ptr<TFrame> bytes) {
    if (!bytes) {
        return;
    }
    // A new request ends whatever the last one still owed to outside.
    AbandonOutsideRequest(TException(TFailureKind::NoAnswer, NoConnection()));
    lastAnswerTo = std::move(answerTo);
    lastCmd = std::move(bytes);
    WriteLastCmd();
}

void TComInterface::WriteLastCmd() {
    if (!lastCmd) {
        return;
    }
    if (!IsLineQuiet()) {
        // Sooner would glue this frame to the last one, or land on the instrument's answer.
        EnterWriteHeld();
        ArmLineGapTimer();
        return;
    }
    bytesRecieved = 0;
    EnterWritten();
    const int size = std::clamp(lastCmd->size, 0, TFrame::Capacity);
    const bool written = TryPort([this, size](TSerialPort& port) {
        port.ClearBuffer(true, true);
        port.Write(lastCmd->data.data(), size);
    });
    HoldLine(size);
    if (!written) {
        qCDebug(lcLink).noquote() << "write failed:" << HexOf(*lastCmd);
        GiveUp(TException(TFailureKind::WriteFailed, NoConnection()));
        return;
    }
    qCDebug(lcLink).noquote() << "write" << HexOf(*lastCmd);
}

bool TComInterface::IsExchangeInProgress() const {
    return state == TLinkState::WriteHeld || state == TLinkState::AwaitingAnswer ||
           state == TLinkState::Receiving;
}

bool TComInterface::IsAnswerAwaited() const {
    return state == TLinkState::AwaitingAnswer || state == TLinkState::Receiving;
}

void TComInterface::EnterIdle() {
    StopTimers();
    isAnswerOwed = false;
    state = TLinkState::Idle;
}

void TComInterface::EnterWriteHeld() {
    // Whatever arrived is discarded by the write itself; the response timer keeps its rhythm.
    if (byteTimer) {
        byteTimer->SetEnabled(false);
    }
    if (state != TLinkState::WriteHeld) {
        // Counted from the first hold: the gap timer's every look at a line still busy holds the
        // write again.
        bytesWhileHeld = 0;
    }
    state = TLinkState::WriteHeld;
}

void TComInterface::EnterWritten() {
    // A running response timer keeps its rhythm: a write does not restart it.
    if (responseTimeoutTimer) {
        responseTimeoutTimer->SetEnabled(true);
    }
    isAnswerOwed = true;
    if (state != TLinkState::Receiving) {
        state = TLinkState::AwaitingAnswer;
    }
}

void TComInterface::EnterReceiving(int count) {
    bytesRecieved = count;
    if (byteTimer) {
        byteTimer->SetEnabled(false);
        byteTimer->SetEnabled(true);
    }
    if (responseTimeoutTimer) {
        responseTimeoutTimer->SetEnabled(false);
        responseTimeoutTimer->SetEnabled(true);
    }
    state = TLinkState::Receiving;
}

void TComInterface::EnterGivenUp() {
    StopTimers();
    isSendDeferred = false;
    isAnswerOwed = false;
    state = TLinkState::GivenUp;
}

void TComInterface::HoldLine(int bytes) {
    if (!lineGapTimer) {
        return;
    }
    // Characters of 11 bits, as Modbus counts them; above 19200 baud it fixes the gap at
    // 1.75 ms. The frame just written is still on its way out of the driver.
    const int baud = BComPort && BComPort->BaudRate() > 0 ? BComPort->BaudRate() : 9600;
    const double characterMs = 11.0 * 1000.0 / baud;
    const double gapMs = baud > 19200 ? 1.75 : 3.5 * characterMs;
    const int interval = static_cast<int>(std::ceil(bytes * characterMs + gapMs));
    quietUntilUs = clockOwner->NowUs() + qint64{interval} * 1000;
}

bool TComInterface::IsLineQuiet() const {
    return !lineGapTimer || clockOwner->NowUs() >= quietUntilUs;
}

void TComInterface::ArmLineGapTimer() {
    const qint64 remainingUs = quietUntilUs - clockOwner->NowUs();
    lineGapTimer->SetEnabled(false);
    lineGapTimer->SetInterval(static_cast<int>(std::max<qint64>(1, (remainingUs + 999) / 1000)));
    lineGapTimer->SetEnabled(true);
}

void TComInterface::OnLineQuiet() {
    lineGapTimer->SetEnabled(false);
    // Bytes that arrived meanwhile moved the end of the quiet time on: the write asks again.
    if (state == TLinkState::WriteHeld) {
        WriteLastCmd();
    }
}

void TComInterface::DropBytes(int count) {
    // A failure here has been reported once already.
    TryPort([count](TSerialPort& port) mutable {
        std::array<std::uint8_t, TFrame::Capacity> sink{};
        while (count > 0) {
            const int asked = std::min<int>(count, TFrame::Capacity);
            const int got = port.Read(sink.data(), asked);
            if (got < asked) {
                break;
            }
            count -= got;
        }
    });
}

void TComInterface::SetPort(const QString& port) {
    CallPort([&port](TSerialPort& serial) { serial.SetPort(port); }, [this] { StopTimers(); });
}

void TComInterface::SetRate(const QString& rate) {
    int value = 0;
    if (rate == QLatin1String("9600")) {
        value = 9600;
    } else if (rate == QLatin1String("115200")) {
        value = 115200;
    } else {
        return;
    }
    CallPort([value](TSerialPort& port) { port.SetBaudRate(value); });
}

void TComInterface::GetAvailablePorts(QStringList& target) {
    QStringList descriptions;
    GetAvailablePorts(target, descriptions);
}

void TComInterface::GetAvailablePorts(QStringList& target, QStringList& descriptions) {
    QStringList ports;
    QStringList texts;
    if (TryPort([&](TSerialPort& port) { port.EnumComPorts(ports, texts); })) {
        texts.resize(ports.size());
        target = ports;
        descriptions = texts;
    } else {
        StopTimers();
    }
}

void TComInterface::Dispose() {
    std::exception_ptr failure;
    try {
        ClosePort();
    } catch (...) {
        failure = std::current_exception();
    }
    DetachHandlers();
    // The owner may dispose of the link from a notification, which runs inside a tick of one of
    // these timers: a timer runs a copy of its handler, so releasing it there is safe.
    byteTimer.reset();
    responseTimeoutTimer.reset();
    lineGapTimer.reset();
    ReadBuf.reset();
    BComPort.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TComInterface::DetachHandlers() {
    // Nothing may call back into a link that is going away.
    if (byteTimer) {
        byteTimer->OnTimer = nullptr;
    }
    if (responseTimeoutTimer) {
        responseTimeoutTimer->OnTimer = nullptr;
    }
    if (lineGapTimer) {
        lineGapTimer->OnTimer = nullptr;
    }
    if (BComPort) {
        BComPort->OnRxChar = nullptr;
        BComPort->OnError = nullptr;
        BComPort->OnFailed = nullptr;
    }
}

void TComInterface::AddCmd(std::unique_ptr<TFrame> cmd) {
    if (cmd) {
        cmdQueue.Add(std::move(cmd));
    }
}

void TComInterface::AddCmd(std::unique_ptr<TFrame> cmd, std::shared_ptr<TCallBackObject> answerTo) {
    if (cmd) {
        cmdQueue.Add(std::move(cmd), std::move(answerTo));
    }
}

void TComInterface::SendNextCmd() {
    if (!cmdQueue.IsEmpty() && IsExchangeInProgress()) {
        // Written now, it would go out over the answer still on its way.
        isSendDeferred = true;
        return;
    }
    isSendDeferred = false;
    if (!cmdQueue.IsEmpty()) {
        std::shared_ptr<TCallBackObject> answerTo = cmdQueue.HeadAnswerTo();
        WriteFor(std::move(answerTo), cmdQueue.Get());
    }
}

void TComInterface::HandBack(const TException& error) {
    EnterIdle();
    effortsToReconnect = 0;
    AbandonOutsideRequest(error);
    if (std::exchange(isSendDeferred, false)) {
        SendNextCmd();
    }
}

void TComInterface::AbandonOutsideRequest(const TException& error) noexcept {
    const std::shared_ptr<TCallBackObject> answerTo = std::exchange(lastAnswerTo, nullptr);
    if (!answerTo || !answerTo->ShowError) {
        return;
    }
    auto showError = answerTo->ShowError;
    try {
        showError(error);
    } catch (...) {
        // Dropped on purpose: the asker's own failure has nowhere to go from inside the link.
    }
}

void TComInterface::SetResponseTimeOut(int value) {
    currentResponseTimeOut = value;
    if (responseTimeoutTimer) {
        responseTimeoutTimer->SetInterval(value);
    }
}

void TComInterface::StopTimers() {
    if (byteTimer) {
        byteTimer->SetEnabled(false);
    }
    if (responseTimeoutTimer) {
        responseTimeoutTimer->SetEnabled(false);
    }
    // The two states that live on these timers end with them; a held write or a give-up stays.
    if (IsAnswerAwaited()) {
        state = TLinkState::Idle;
    }
}

bool TComInterface::TryResend() {
    if (effortsToReconnect >= 3 || !lastCmd) {
        return false;
    }
    ++effortsToReconnect;
    qCDebug(lcLink) << "resend" << effortsToReconnect;
    WriteLastCmd();
    return true;
}

void TComInterface::ProcessResponse() {
    HandleResponse(nullptr, false);
}

void TComInterface::HandleResponse(const std::function<void(TFrame&)>& check, bool answersOnly) {
    if (state != TLinkState::Receiving) {
        return;
    }
    std::exception_ptr failure;
    try {
        ReadResponse();
        StopTimers();
        if (answersOnly && !isAnswerOwed) {
            // A second master's traffic, or an answer repeated after it was taken: nothing asked
            // for it, so it is neither a reading nor a failure of an exchange.
            qCDebug(lcLink) << "unasked frame dropped";
            if (std::exchange(isSendDeferred, false)) {
                SendNextCmd();
            }
            return;
        }
        if (ReadBuf->size < bytesRecieved) {
            // The port said more were waiting than it gave: what is missing was lost, and what
            // came is no whole frame.
            throw DamagedAnswer();
        }
        if (check) {
            check(*ReadBuf);
        }
        DeliverResponse();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        FailResponse(failure);
    }
}

void TComInterface::ReadResponse() {
    ReadBuf = std::make_unique<TFrame>();
    // Never more than the frame holds, whatever the port gives back.
    const int count = std::min<int>(bytesRecieved, TFrame::Capacity);
    TFrame& frame = *ReadBuf;
    if (!BComPort) {
        throw TException(TFailureKind::PortGone, QStringLiteral("Порт не открыт"));
    }
    frame.size = std::clamp(BComPort->Read(frame.data.data(), count), 0, count);
    qCDebug(lcLink).noquote() << "read" << HexOf(frame);
}

void TComInterface::DeliverResponse() {
    // Answered: the receiver may write the next request, which owes its own answer.
    isAnswerOwed = false;
    if (const std::shared_ptr<TCallBackObject> answerTo = std::exchange(lastAnswerTo, nullptr)) {
        if (answerTo->Callback) {
            auto callback = answerTo->Callback;
            callback(*ReadBuf);
        }
    } else if (callbackObject != nullptr && callbackObject->Callback) {
        // Held by value: the receiver may replace the callback record's members.
        auto callback = callbackObject->Callback;
        callback(*ReadBuf);
    }
    effortsToReconnect = 0;
    if (std::exchange(isSendDeferred, false)) {
        SendNextCmd();
    }
}

void TComInterface::FailResponse(std::exception_ptr failure) {
    if (state == TLinkState::GivenUp) {
        // Callback wrote, the write failed and that was reported: the line stays silent.
        return;
    }
    const TException error = TException::Of(std::move(failure));
    qCDebug(lcLink).noquote() << "rejected:" << error.Message();
    if (lastAnswerTo) {
        HandBack(error);
        return;
    }
    if (TryResend()) {
        return;
    }
    cmdQueue.Clear();
    effortsToReconnect = 0;
    GiveUp(error);
}

void TComInterface::OnBytesReceived(int count) {
    HoldLine(0);
    count = std::max(count, 0);
    if (state == TLinkState::GivenUp || state == TLinkState::WriteHeld) {
        // Late pieces of an answer given up on: taken as a response they would start the
        // exchange again behind the user's back. Before a held write they would be discarded
        // by the write itself, and then read as an empty response.
        qCDebug(lcLink) << "dropped" << count << "bytes";
        DropBytes(count);
        if (state == TLinkState::WriteHeld) {
            // A line that never falls quiet would hold the write for ever.
            bytesWhileHeld += std::min(count, TFrame::Capacity + 1);
            if (bytesWhileHeld > TFrame::Capacity) {
                qCDebug(lcLink) << "no quiet for a frame's worth of bytes";
                bytesWhileHeld = 0;
                FailResponse(std::make_exception_ptr(DamagedAnswer()));
            }
        }
        return;
    }
    if (count > TFrame::Capacity) {
        RejectOverflow(count);
        return;
    }
    EnterReceiving(count);
}

void TComInterface::RejectOverflow(int count) {
    qCDebug(lcLink) << count << "bytes without a silence: no frame is that long";
    DropBytes(count);
    StopTimers();
    bytesRecieved = 0;
    if (!isAnswerOwed) {
        if (std::exchange(isSendDeferred, false)) {
            SendNextCmd();
        }
        return;
    }
    FailResponse(std::make_exception_ptr(DamagedAnswer()));
}

TException TComInterface::DamagedAnswer() {
    return TException(TFailureKind::BadAnswer, QStringLiteral("Неизвестная ошибка."));
}

void TComInterface::OnLineError(TComErrors errors) {
    static const std::pair<TComError, const char16_t*> texts[] = {
        {TComError::ceBreak, u"Обнаружено состояние разрыва связи"},
        {TComError::ceFrame, u"Ошибка формата кадра"},
        {TComError::ceIO, u"Ошибка ввода-вывода"},
        {TComError::ceMode, u"Запрошенный режим не поддерживается"},
        {TComError::ceOverrun, u"Переполнение аппаратного буфера"},
        {TComError::ceRxOver, u"Переполнение приемного буфера драйвера порта"},
        {TComError::ceRxParity, u"Ошибка четности"},
        {TComError::ceTxFull, u"Переполнение буфера передачи драйвера порта"},
    };
    QString text;
    for (const auto& [member, message] : texts) {
        if (errors.Contains(member)) {
            text = QString::fromUtf16(message);
        }
    }
    // The line's word for it goes to the trace only: the exchange's own time-out or check is
    // what the user is told.
    qCDebug(lcLink).noquote() << "line error:" << text;
}

void TComInterface::OnResponseTimeout() {
    if (!lastCmd) {
        // Bytes came that nothing was written for, so nothing is awaited.
        StopTimers();
        if (std::exchange(isSendDeferred, false)) {
            SendNextCmd();
        }
        return;
    }
    if (!lastCmd->isResponseRequired) {
        return;
    }
    qCDebug(lcLink) << "no answer";
    if (lastAnswerTo) {
        HandBack(TException(TFailureKind::NoAnswer, NoConnection()));
        return;
    }
    if (TryResend()) {
        return;
    }
    effortsToReconnect = 0;
    GiveUp(TException(TFailureKind::NoAnswer, NoConnection()));
}

void TComInterface::OnPortFailed(const TException& failure) {
    // An open that completes later (a network address) failed: told as a refused open is,
    // at once rather than after the resends, which could not reach anything.
    if (state == TLinkState::GivenUp) {
        return;
    }
    cmdQueue.Clear();
    effortsToReconnect = 0;
    GiveUp(PortFailureOf(std::make_exception_ptr(failure)));
}

void TComInterface::GiveUp(const TException& error) {
    EnterGivenUp();
    AbandonOutsideRequest(error);
    qCDebug(lcLink).noquote() << "gave up:"
                              << (error.Detail().isEmpty()
                                      ? error.Message()
                                      : error.Message() + QStringLiteral(" (") + error.Detail() +
                                            QChar(')'));
    ReportError(error);
}

void TComInterface::ReportError(const TException& error) {
    if (callbackObject == nullptr || !callbackObject->ShowError) {
        return;
    }
    auto showError = callbackObject->ShowError;
    try {
        showError(error);
    } catch (...) {
        // Dropped on purpose: the receiver's own failure has nowhere to go from inside the link.
    }
}

void TComInterface::RunHandler(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        // Dropped on purpose: everything the link raises in a handler is handled where it
        // arises; this is the last line, so an event loop never sees an exception.
    }
}
