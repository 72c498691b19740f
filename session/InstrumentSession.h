#pragma once

#include "instrument/VarnelCmdManager.h"
#include "link/CallBackObject.h"
#include "link/DeviceInterface.h"
#include "link/Frame.h"
#include "platform/ComponentFactory.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "settings/ConfigController.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class TReconnector;

// One instrument on one serial line, without a screen: connects and stops, polls once a second,
// writes the ranges the user chooses and follows the ranges the instrument reports, rides out a
// dropped line, and tells its owner what came in and what went wrong. The main window and the
// recorder are its two faces; neither does any of this itself.
class TInstrumentSession : public QObject {
    Q_OBJECT

public:
    enum class TState {
        Disconnected,
        // The port is open and the display command sent; its echo is awaited.
        Connecting,
        Connected,
        // Connected, but the line dropped and is being brought back (OutSince).
        OutOfLine,
    };
    // The two variants differ only in their current ranges: "Varnel/1" and "Varnel/2".
    enum class TVariant { UpTo1A, From1A };
    // How a failure reaches the user: a plain box with its text, or the box of an error that
    // escaped an action, with its full stop and its reason under it.
    enum class TReportStyle { Message, Error };

    static constexpr std::array<int, 7> VoltageRanges{30, 60, 75, 150, 300, 450, 600};
    static constexpr std::array<float, 4> CurrentRangesUpTo1A{0.1f, 0.25f, 0.5f, 1.0f};
    static constexpr std::array<float, 4> CurrentRangesFrom1A{1.0f, 2.5f, 5.0f, 10.0f};
    static constexpr int pollMs = 1000;

    // `owner` makes the poll timer (the first timer the session makes), the link's timers and
    // port and the reconnect timer; `config` gives the port, the rate and the reconnect choice.
    TInstrumentSession(TComponentFactory& owner, TConfigController& config);
    TInstrumentSession(const TInstrumentSession&) = delete;
    TInstrumentSession& operator=(const TInstrumentSession&) = delete;
    ~TInstrumentSession() override;

    // "Подкл.": closes, sets and opens the stored port and sends the display command; the echo
    // makes the session connected. Raises when the port will not open.
    void Connect();
    // "Стоп": disconnected; a port opened by a try under way is closed.
    void Stop();
    // The owner goes: nothing may open the port behind it.
    void Close();

    // The user chose a range (its position in the variant's table): written ahead of the next
    // read unless the last reading exceeds it; either way it is the range the values are shown in.
    void ChooseVoltageRange(int index);
    void ChooseCurrentRange(int index);
    void SetVariant(TVariant variant);
    TVariant Variant() const { return variant; }
    const std::array<float, 4>& CurrentRanges() const;

    // The port to open instead of the stored one, for this run only; empty: the stored one.
    void SetPortOverride(const QString& port) { portOverride = port; }
    // Rides out every curable drop, whatever the settings file says (the recorder has no one to
    // tell of a drop).
    void SetAlwaysRideOut(bool always) { alwaysRideOut = always; }

    TState State() const { return state; }
    // Connected or riding out a drop: "Стоп" shows, the range buttons are usable.
    bool IsConnected() const { return state == TState::Connected || state == TState::OutOfLine; }
    // When the line went out; invalid unless OutOfLine.
    QDateTime OutSince() const;
    // The port that Connect opens.
    QString PortName() const;
    // "Подкл." pressed for an address whose connection is still being made: a resolve and a
    // handshake may take a second the user sees passing, where a serial port answers at once.
    bool IsConnectingToAddress() const;
    const TParameterArray& LastReading() const { return lastReading; }
    int VoltageRange() const { return voltageRange; }
    double CurrentRange() const { return currentRange; }
    // A range written by the user whose echo has not come yet: the instrument's report of its
    // ranges does not move the buttons meanwhile.
    bool IsRangeWritePending() const { return isRangeWritePending; }

    TDeviceInterface& Link() { return *link; }
    TReconnector& Reconnector() { return *reconnector; }

    // Each decoded read answer, with the ranges as they stood before it: the values to show.
    std::function<void(const TParameterArray& reading)> OnReading;
    // The instrument reported its ranges and they are now in force (positions in the tables).
    std::function<void(int voltageIndex, int currentIndex)> OnRangesReported;
    // A reading accepted while connected, with the ranges in force: for the record.
    std::function<void(const TParameterArray& reading, double currentRange, int voltageRange)>
        OnAccepted;
    // The poll's own answer, once its reading is accepted: what a served line answers from.
    std::function<void(const TFrame& answer)> OnPollAnswer;
    std::function<void()> OnStateChanged;
    // A failure the user must read. Never called from inside the link's handler: it comes once
    // that has returned, so the owner may open a modal box or dispose of the session.
    std::function<void(const TException& error, TReportStyle style)> OnFailure;

    // The link's two receivers.
    void OnFrameReceived(const TFrame& cmd);
    void OnLinkError(const TException& error);

private:
    void Poll();
    void EnterState(TState next);
    void SetConnectedState();
    void SetDisconnectedState();
    // Closes, sets and opens the port: the first steps of "Подкл." and of every try to bring a
    // dropped line back.
    void InitPort();
    void Report(const TException& error, TReportStyle style);
    // The kinds only opening a port gives.
    static bool IsOpenFailure(TFailureKind kind);
    void FollowReportedRanges(const TFrame& cmd);
    bool IsVoltageOverRange(int index) const;
    bool IsCurrentOverRange(int index) const;

    bool IsDropToRideOut(const TException& error) const;
    void RideOutDrop();
    // One try, when the schedule says: the port opened again and the display command sent.
    void TryReconnect();
    void EndDrop();
    void CloseDroppedPort() noexcept;

    TComponentFactory& factory;
    TConfigController& config;
    std::unique_ptr<TTimer> pollTimer;
    std::unique_ptr<TCallBackObject> receivers;
    std::unique_ptr<TDeviceInterface> link;
    TVarnelCmdManager commands;
    TState state = TState::Disconnected;
    TVariant variant = TVariant::From1A;
    QString portOverride;
    bool alwaysRideOut = false;
    TParameterArray lastReading;
    int voltageRange = 0;
    double currentRange = 0;
    // The positions in force, as the buttons show them; -1 before the first.
    int voltageIndex = -1;
    int currentIndex = -1;
    bool isRangeWritePending = false;
    // Ranges chosen while the line was out: the reopened port starts with an empty queue, so
    // they are written again after the display command.
    std::optional<int> droppedVoltageChoice;
    std::optional<int> droppedCurrentChoice;
    // After the link and the store a try uses, so that its timer goes before them.
    std::unique_ptr<TReconnector> reconnector;
};
