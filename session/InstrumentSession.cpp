#include "session/InstrumentSession.h"

#include "instrument/ModeList.h"
#include "link/PortInitializer.h"
#include "platform/PortAddress.h"
#include "session/Reconnector.h"
#include "settings/ReconnectConfig.h"

#include <exception>
#include <utility>

namespace {
const QString mainSection = QStringLiteral("Main");
} // namespace

TInstrumentSession::TInstrumentSession(TComponentFactory& owner, TConfigController& config)
    : factory(owner), config(config) {
    // The poll timer first: tests find it as the session's first timer.
    pollTimer = factory.CreateTimer();
    pollTimer->SetEnabled(false);
    pollTimer->SetInterval(pollMs);
    pollTimer->OnTimer = [this] { Poll(); };
    receivers = std::make_unique<TCallBackObject>();
    receivers->Callback = [this](const TFrame& frame) { OnFrameReceived(frame); };
    receivers->ShowError = [this](const TException& error) { OnLinkError(error); };
    link = std::make_unique<TDeviceInterface>(factory, receivers.get());
    reconnector = std::make_unique<TReconnector>(factory);
    reconnector->OnTry = [this] { TryReconnect(); };
}

TInstrumentSession::~TInstrumentSession() {
    pollTimer->OnTimer = nullptr;
    reconnector->OnTry = nullptr;
}

// ---- Connect, poll and answers ----

void TInstrumentSession::Connect() {
    if (IsConnected()) {
        return;
    }
    InitPort();
    // Before the write: a write that fails at once is reported, and ends the connecting.
    EnterState(TState::Connecting);
    link->AddCmd(commands.CreateCmdDisplayP());
    link->SendNextCmd();
}

void TInstrumentSession::Stop() {
    const bool wasOut = state == TState::OutOfLine;
    SetDisconnectedState();
    if (wasOut) {
        CloseDroppedPort();
    }
}

void TInstrumentSession::Close() {
    if (state == TState::OutOfLine) {
        Stop();
    }
}

QString TInstrumentSession::PortName() const {
    return portOverride.isEmpty() ? config.ReadPort(mainSection) : portOverride;
}

bool TInstrumentSession::IsConnectingToAddress() const {
    return state == TState::Connecting && TPortAddress::HasScheme(PortName());
}

void TInstrumentSession::InitPort() {
    pollTimer->SetEnabled(false);
    TPortInitializer initializer(*link);
    initializer.InitPort(PortName(), config.ReadRate(mainSection));
}

void TInstrumentSession::Poll() {
    try {
        auto read = commands.CreateCmdReadParameters();
        // An exchange that outlasts the period leaves its read waiting: one is enough.
        if (!link->IsCmdWaiting(*read)) {
            link->AddCmd(std::move(read));
        }
        link->SendNextCmd();
    } catch (...) {
        SetDisconnectedState();
        Report(TException(TFailureKind::Internal, QStringLiteral("Нет соединения")),
               TReportStyle::Message);
    }
}

void TInstrumentSession::OnFrameReceived(const TFrame& cmd) {
    if (commands.IsCmdReadParameters(cmd)) {
        const TParameterArray reading = commands.ParseParameters(cmd);
        lastReading = reading;
        if (OnReading) {
            OnReading(reading);
        }
        if (!isRangeWritePending) {
            FollowReportedRanges(cmd);
        }
        if (IsConnected() && OnAccepted) {
            OnAccepted(reading, currentRange, voltageRange);
        }
        if (IsConnected() && OnPollAnswer) {
            OnPollAnswer(cmd);
        }
    }
    if (commands.IsCmdDisplayP(cmd)) {
        SetConnectedState();
    }
    if (commands.IsCmdChangeLimit(cmd)) {
        isRangeWritePending = false;
        link->SendNextCmd();
    }
}

void TInstrumentSession::OnLinkError(const TException& error) {
    if (IsDropToRideOut(error)) {
        RideOutDrop();
        return;
    }
    // Polling stops now, so the line stays silent; the box waits until the link is done.
    SetDisconnectedState();
    // A connection to an address fails after Connect has returned: the box of a port that will
    // not open, with its reason under it, as if Connect had raised it.
    Report(error, IsOpenFailure(error.Kind()) ? TReportStyle::Error : TReportStyle::Message);
}

bool TInstrumentSession::IsOpenFailure(TFailureKind kind) {
    switch (kind) {
    case TFailureKind::AccessRefused:
    case TFailureKind::NoSuchDevice:
    case TFailureKind::Busy:
    case TFailureKind::NotSerial:
    case TFailureKind::OpenRefused:
    case TFailureKind::BadAddress:
        return true;
    case TFailureKind::NoAnswer:
    case TFailureKind::BadAnswer:
    case TFailureKind::ExceptionAnswer:
    case TFailureKind::PortGone:
    case TFailureKind::WriteFailed:
    case TFailureKind::Internal:
        return false;
    }
    return false;
}

void TInstrumentSession::Report(const TException& error, TReportStyle style) {
    factory.Post(this, [this, error, style] {
        if (OnFailure) {
            OnFailure(error, style);
        }
    });
}

void TInstrumentSession::EnterState(TState next) {
    if (state == next) {
        return;
    }
    state = next;
    if (OnStateChanged) {
        OnStateChanged();
    }
}

void TInstrumentSession::SetConnectedState() {
    EndDrop();
    pollTimer->SetEnabled(true);
    EnterState(TState::Connected);
}

void TInstrumentSession::SetDisconnectedState() {
    EndDrop();
    pollTimer->SetEnabled(false);
    EnterState(TState::Disconnected);
}

// ---- Ranges ----

const std::array<float, 4>& TInstrumentSession::CurrentRanges() const {
    return variant == TVariant::UpTo1A ? CurrentRangesUpTo1A : CurrentRangesFrom1A;
}

void TInstrumentSession::SetVariant(TVariant newVariant) {
    // The range in force stays as it is until the next choice or report: only the captions move.
    variant = newVariant;
}

void TInstrumentSession::ChooseVoltageRange(int index) {
    const auto position = static_cast<std::size_t>(index);
    const int range = VoltageRanges.at(position);
    if (!IsVoltageOverRange(index)) {
        isRangeWritePending = true;
        link->AddCmd(commands.CreateCmdWriteLimitVolt(index));
        if (state == TState::OutOfLine) {
            droppedVoltageChoice = index;
        }
    }
    voltageIndex = index;
    voltageRange = range;
}

void TInstrumentSession::ChooseCurrentRange(int index) {
    const auto position = static_cast<std::size_t>(index);
    const float range = CurrentRanges().at(position);
    if (!IsCurrentOverRange(index)) {
        isRangeWritePending = true;
        link->AddCmd(commands.CreateCmdWriteLimitAmp(index));
        if (state == TState::OutOfLine) {
            droppedCurrentChoice = index;
        }
    }
    currentIndex = index;
    currentRange = static_cast<double>(range);
}

bool TInstrumentSession::IsVoltageOverRange(int index) const {
    const auto position = static_cast<std::size_t>(TModeList::Catalogue().GetIndexU());
    // Before the first read of the run there is no measured value, and nothing to exceed.
    if (position >= lastReading.size()) {
        return false;
    }
    return static_cast<double>(VoltageRanges.at(static_cast<std::size_t>(index))) <
           static_cast<double>(lastReading[position]);
}

bool TInstrumentSession::IsCurrentOverRange(int index) const {
    const auto position = static_cast<std::size_t>(TModeList::Catalogue().GetIndexI());
    if (position >= lastReading.size()) {
        return false;
    }
    return lastReading[position] > CurrentRanges().at(static_cast<std::size_t>(index));
}

void TInstrumentSession::FollowReportedRanges(const TFrame& cmd) {
    // A range no button has is the instrument's answer at fault, not the program: the kind of a
    // damaged answer, which the recorder rides out rather than ending.
    const int reportedVoltage = commands.GetLimitIndexU(cmd);
    if (reportedVoltage < 0 || static_cast<std::size_t>(reportedVoltage) >= VoltageRanges.size()) {
        throw TException(
            TFailureKind::BadAnswer,
            QStringLiteral("Недопустимый индекс предела по напряжению: %1").arg(reportedVoltage));
    }
    const int reportedCurrent = commands.GetLimitIndexI(cmd);
    if (reportedCurrent < 0 ||
        static_cast<std::size_t>(reportedCurrent) >= CurrentRanges().size()) {
        throw TException(
            TFailureKind::BadAnswer,
            QStringLiteral("Недопустимый индекс предела по току: %1").arg(reportedCurrent));
    }
    // As a radio button does: a range that is already in force is not taken again, so a variant
    // switched since keeps the range the values are shown in until the instrument moves.
    if (reportedVoltage != voltageIndex) {
        voltageIndex = reportedVoltage;
        voltageRange = VoltageRanges.at(static_cast<std::size_t>(reportedVoltage));
    }
    if (reportedCurrent != currentIndex) {
        currentIndex = reportedCurrent;
        currentRange =
            static_cast<double>(CurrentRanges().at(static_cast<std::size_t>(reportedCurrent)));
    }
    if (OnRangesReported) {
        OnRangesReported(reportedVoltage, reportedCurrent);
    }
}

// ---- Riding out a dropped line ----

bool TInstrumentSession::IsDropToRideOut(const TException& error) const {
    // Only a line that was in, or is being brought back: a failed "Подкл." says so at once.
    return IsConnected() && TReconnector::IsCurable(error.Kind()) &&
           (alwaysRideOut || TReconnectConfig(config).ReadAuto());
}

void TInstrumentSession::RideOutDrop() {
    // No poll while out: each would only fail again. "Стоп" and the range buttons stay usable.
    pollTimer->SetEnabled(false);
    if (reconnector->IsOut()) {
        reconnector->Retry();
        return;
    }
    // A range write still waiting for its echo went down with the line.
    if (isRangeWritePending) {
        if (voltageIndex >= 0) {
            droppedVoltageChoice = voltageIndex;
        }
        if (currentIndex >= 0) {
            droppedCurrentChoice = currentIndex;
        }
    }
    reconnector->Begin(QDateTime::currentDateTime());
    EnterState(TState::OutOfLine);
}

void TInstrumentSession::TryReconnect() {
    if (!alwaysRideOut && !TReconnectConfig(config).ReadAuto()) {
        // The user turned the choice off while the line was out: what it held back comes now.
        SetDisconnectedState();
        Report(TException(TFailureKind::NoAnswer, QStringLiteral("Нет соединения")),
               TReportStyle::Message);
        return;
    }
    try {
        InitPort();
    } catch (...) {
        const TException error = TException::Of(std::current_exception());
        if (TReconnector::IsCurable(error.Kind())) {
            // An adapter still unplugged: nothing shown, nothing written, the next try later.
            reconnector->Retry();
            return;
        }
        // Access refused or no serial port: the box a failed "Подкл." shows, with its reason.
        SetDisconnectedState();
        Report(error, TReportStyle::Error);
        return;
    }
    link->AddCmd(commands.CreateCmdDisplayP());
    if (droppedVoltageChoice) {
        link->AddCmd(commands.CreateCmdWriteLimitVolt(*droppedVoltageChoice));
        isRangeWritePending = true;
    }
    if (droppedCurrentChoice) {
        link->AddCmd(commands.CreateCmdWriteLimitAmp(*droppedCurrentChoice));
        isRangeWritePending = true;
    }
    link->SendNextCmd();
}

void TInstrumentSession::EndDrop() {
    if (!reconnector || !reconnector->IsOut()) {
        return;
    }
    reconnector->End();
    droppedVoltageChoice.reset();
    droppedCurrentChoice.reset();
}

QDateTime TInstrumentSession::OutSince() const {
    return reconnector->Since();
}

void TInstrumentSession::CloseDroppedPort() noexcept {
    try {
        link->ClosePort();
    } catch (...) {
        // Dropped on purpose: the port was what failed; the user asked to stop, and stopped it
        // is.
    }
}
