#pragma once

#include "platform/Timer.h"

#include <QtGlobal>
#include <functional>
#include <vector>

class TVirtualTimer;

// Virtual time for tests: nothing moves until Advance, which fires every tick and scheduled
// action that falls due, in time order, each at its own instant. Handlers may enable, disable
// and release timers and schedule further actions while it runs.
class TVirtualClock {
public:
    TVirtualClock() = default;
    TVirtualClock(const TVirtualClock&) = delete;
    TVirtualClock& operator=(const TVirtualClock&) = delete;
    ~TVirtualClock();

    qint64 Now() const { return now; }
    // Moves time on by `ms`; Now() is the old time plus `ms` afterwards.
    void Advance(int ms);
    // Runs `action` once, `delayMs` from now (0: at the next Advance, even Advance(0)).
    void Schedule(int delayMs, std::function<void()> action);

    // Every timer made on this clock, in creation order; a released one reads nullptr.
    TVirtualTimer* Timer(int index) const;
    int TimerCount() const { return static_cast<int>(timers.size()); }

private:
    friend class TVirtualTimer;
    struct TAction {
        qint64 due;
        quint64 order;
        std::function<void()> action;
    };

    // Registers a timer and returns its index.
    int Attach(TVirtualTimer* timer);
    void Detach(int index);
    quint64 NextOrder() { return ++order; }

    qint64 now = 0;
    quint64 order = 0;
    std::vector<TVirtualTimer*> timers;
    std::vector<TAction> actions;
};

// A timer with the toolkit's semantics on a TVirtualClock: once enabled it ticks every
// Interval until disabled; enabling a running timer does not restart it; changing the interval
// of a running timer restarts it. An interval of 0 or less never ticks.
class TVirtualTimer : public TTimer {
public:
    explicit TVirtualTimer(TVirtualClock& clock);
    TVirtualTimer(const TVirtualTimer&) = delete;
    TVirtualTimer& operator=(const TVirtualTimer&) = delete;
    ~TVirtualTimer() override;

    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled; }
    void SetInterval(int milliseconds) override;
    int Interval() const override { return interval; }

    // The virtual time of the next tick; -1 while disabled.
    qint64 NextTick() const { return enabled ? due : -1; }
    // Ticks delivered so far.
    int Ticks() const { return ticks; }

private:
    friend class TVirtualClock;
    void Arm();

    TVirtualClock* clock;
    int index;
    bool enabled = false;
    int interval = 1000;
    qint64 due = 0;
    quint64 order = 0;
    int ticks = 0;
};
