/*
 * Runs timers and one-off actions against a millisecond counter that moves only in Advance. Arming
 * a timer or scheduling an action gives it a due time and a number from one shared sequence;
 * Advance keeps picking the lowest pair, moves the time there and runs the handler. Clock and
 * timers point at each other, and whichever is destroyed first clears the other's pointer.
 */
#include "tests/support/VirtualClock.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

TVirtualClock::~TVirtualClock() {
    for (TVirtualTimer* timer : timers) {
        if (timer != nullptr) {
            timer->clock = nullptr;
        }
    }
}

void TVirtualClock::Advance(int ms) {
    if (ms < 0) {
        throw std::invalid_argument("virtual time does not go back");
    }
    const qint64 target = now + ms;
    for (;;) {
        // The earliest due event; ties go to the one armed first.
        TVirtualTimer* timer = nullptr;
        qint64 due = 0;
        quint64 first = 0;
        for (TVirtualTimer* candidate : timers) {
            // An interval of 0 or less has to be skipped here: its due time would never pass the
            // target, and the loop would not end.
            if (candidate != nullptr && candidate->enabled && candidate->interval > 0 &&
                candidate->due <= target &&
                (timer == nullptr || candidate->due < due ||
                 (candidate->due == due && candidate->order < first))) {
                timer = candidate;
                due = candidate->due;
                first = candidate->order;
            }
        }
        auto action = actions.end();
        for (auto it = actions.begin(); it != actions.end(); ++it) {
            if (it->due <= target &&
                (timer == nullptr || it->due < due || (it->due == due && it->order < first))) {
                if (action == actions.end() || it->due < action->due ||
                    (it->due == action->due && it->order < action->order)) {
                    action = it;
                }
            }
        }
        if (action != actions.end()) {
            now = std::max(now, action->due);
            // The function is moved out and its entry erased before the call, since it may
            // schedule more actions and so reallocate the vector under the iterator.
            std::function<void()> run = std::move(action->action);
            actions.erase(action);
            run();
            continue;
        }
        if (timer == nullptr) {
            break;
        }
        now = std::max(now, due);
        // Rearmed before the handler runs, so a SetEnabled or SetInterval made in the handler has
        // the last word. Counting from the due time keeps the period exact: with interval 1000
        // enabled at 0, Advance(2500) ticks at 1000 and 2000 and leaves the next tick at 3000.
        timer->due = due + timer->interval;
        timer->order = NextOrder();
        ++timer->ticks;
        // A handler may release its own timer: keep a copy of it.
        std::function<void()> tick = timer->OnTimer;
        if (tick) {
            tick();
        }
    }
    now = std::max(now, target);
}

void TVirtualClock::Schedule(int delayMs, std::function<void()> action) {
    actions.push_back(TAction{now + std::max(delayMs, 0), NextOrder(), std::move(action)});
}

TVirtualTimer* TVirtualClock::Timer(int index) const {
    if (index < 0 || index >= TimerCount()) {
        throw std::out_of_range("no such virtual timer");
    }
    return timers[static_cast<std::size_t>(index)];
}

int TVirtualClock::Attach(TVirtualTimer* timer) {
    timers.push_back(timer);
    return TimerCount() - 1;
}

void TVirtualClock::Detach(int index) {
    // The slot is emptied, not erased, so the indices held by later timers stay right.
    timers[static_cast<std::size_t>(index)] = nullptr;
}

TVirtualTimer::TVirtualTimer(TVirtualClock& clock) : clock(&clock), index(clock.Attach(this)) {}

TVirtualTimer::~TVirtualTimer() {
    if (clock != nullptr) {
        clock->Detach(index);
    }
}

void TVirtualTimer::SetEnabled(bool value) {
    if (value && !enabled) {
        enabled = true;
        Arm();
    } else if (!value) {
        enabled = false;
    }
}

void TVirtualTimer::SetInterval(int milliseconds) {
    if (milliseconds == interval) {
        return;
    }
    interval = milliseconds;
    if (enabled) {
        Arm();
    }
}

void TVirtualTimer::Arm() {
    due = (clock != nullptr ? clock->Now() : 0) + interval;
    order = clock != nullptr ? clock->NextOrder() : 0;
}
