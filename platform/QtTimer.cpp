#include "platform/QtTimer.h"

TQtTimer::TQtTimer() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(false);
    timer.setInterval(interval);
    // The timer is the receiver too, so the connection goes when the timer goes.
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { Tick(); });
}

TQtTimer::~TQtTimer() {
    timer.stop();
}

void TQtTimer::SetEnabled(bool value) {
    if (value == enabled) {
        // A running timer keeps its rhythm.
        return;
    }
    enabled = value;
    if (enabled && interval > 0) {
        timer.start();
    } else {
        timer.stop();
    }
}

void TQtTimer::SetInterval(int milliseconds) {
    // Only a new interval restarts a running timer; the same one keeps its rhythm.
    if (milliseconds == interval) {
        return;
    }
    interval = milliseconds;
    if (interval > 0) {
        timer.setInterval(interval);
    }
    if (enabled && interval > 0) {
        timer.start();
    } else {
        timer.stop();
    }
}

void TQtTimer::Tick() {
    // The handler may release this timer: run a copy of it.
    auto handler = OnTimer;
    if (!handler) {
        return;
    }
    try {
        handler();
    } catch (...) {
        // Dropped on purpose: owners guard their handlers; an exception must still never cross
        // the event loop.
    }
}
