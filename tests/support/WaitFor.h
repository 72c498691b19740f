#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

// Runs the event loop until `done` holds; the bound only keeps a broken build from hanging.
inline bool WaitFor(const std::function<bool()>& done, int boundMs = 30000) {
    QDeadlineTimer bound(boundMs);
    while (!done()) {
        if (bound.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}
