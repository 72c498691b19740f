#include "platform/StopRequest.h"

#include <QMetaObject>
#include <QPointer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <windows.h>

namespace {

// The handler runs on a thread of its own that Windows starts for each event.
std::mutex lock;
std::condition_variable doneChanged;
bool done = false;
QPointer<QObject> target;
std::function<void()> onStop;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    {
        const std::lock_guard guard(lock);
        if (target.isNull()) {
            return FALSE;
        }
        QMetaObject::invokeMethod(
            target.data(), [] { onStop(); }, Qt::QueuedConnection);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // The console closed, a logoff or a shutdown: the process ends when this returns, so it
    // returns once the stop is over; Windows allows five seconds (the close) or more.
    std::unique_lock guard(lock);
    doneChanged.wait_for(guard, std::chrono::milliseconds(4500), [] { return done; });
    return TRUE;
}

} // namespace

namespace NStopRequest {

bool Install(QObject* context, std::function<void()> stop) {
    {
        const std::lock_guard guard(lock);
        target = context;
        onStop = std::move(stop);
    }
    return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void Done() {
    {
        const std::lock_guard guard(lock);
        done = true;
    }
    doneChanged.notify_all();
}

} // namespace NStopRequest
