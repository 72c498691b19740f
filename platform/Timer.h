#pragma once

#include <functional>

// A periodic timer with the toolkit semantics the system relies on: once enabled it ticks every
// Interval until disabled; enabling a running timer does not restart it (restarting is disable
// then enable, after which the first tick comes one full interval later). Ticks arrive on the
// GUI thread. The program uses a Qt timer; tests put a virtual clock behind this interface.
// A tick runs a copy of OnTimer, so a handler may release the timer that runs it.
class TTimer {
public:
    virtual ~TTimer() = default;

    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;

    std::function<void()> OnTimer;
};
