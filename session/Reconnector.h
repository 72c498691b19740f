#pragma once

#include "platform/ComponentFactory.h"
#include "platform/Exception.h"
#include "platform/Timer.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

// The session's schedule for riding out a line that dropped: it knows when the line went out and
// when to try again, and which failures a later try can cure. The session does the trying; the
// link only ever gives up once and stays quiet.
class TReconnector {
public:
    enum class TState {
        // The line is in, or nobody asked to keep it.
        Idle,
        // Out: the next try is scheduled.
        Waiting,
        // Out: the port has been opened again and the instrument's echo is awaited.
        Trying,
    };

    // The first try comes soon, the later ones further apart: a re-enumerated adapter is back in
    // about a second, a switched-off instrument takes longer.
    static constexpr int firstRetryMs = 1000;
    static constexpr int retryMs = 2000;
    // A try the link never reports on (the port dialog closed its port under it) must not end
    // the schedule: unless the try ends first, the next one starts this long after it. Well
    // beyond the link's own give-up, a first write and three resends 500 ms apart.
    static constexpr int tryLimitMs = 5000;

    // `owner` makes the timer, so tests run the schedule on their virtual clock.
    explicit TReconnector(TComponentFactory& owner);
    TReconnector(const TReconnector&) = delete;
    TReconnector& operator=(const TReconnector&) = delete;
    ~TReconnector();

    // The line has just dropped at `now`: the first try is scheduled.
    void Begin(const QDateTime& now);
    // A try failed in a way the next one may cure: the next is scheduled.
    void Retry();
    // The line is in again, or the user stopped: no try is left.
    void End();

    TState State() const { return state; }
    bool IsOut() const { return state != TState::Idle; }
    // When the line went out; invalid while it is in.
    const QDateTime& Since() const { return since; }

    // Runs when a try falls due, in the Trying state. Ends with Retry, End, or an answer that
    // leads to End; may call them itself.
    std::function<void()> OnTry;

    // Whether a later try may cure a failure of this kind: the line or the adapter can cause
    // it (no answer, a damaged answer, the port gone, busy or absent, a refused write). An
    // exception answer, a port the user may not open, a device that is no serial port and the
    // program's own failure are not.
    static bool IsCurable(TFailureKind kind);

private:
    void Schedule(int milliseconds);
    void Tick();

    std::unique_ptr<TTimer> timer;
    TState state = TState::Idle;
    QDateTime since;
};
