#include "platform/StopRequest.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The handler runs on a thread of its own that the system starts for each event.
std::mutex listenerLock;
QObject* listenerContext = nullptr;
std::function<void()> listener;
bool requestWaiting = false;
// For a loop of the program's own, which looks at them itself.
std::atomic<bool> stopRequested{false};
std::atomic<int> switches{0};
bool breakSwitches = false;
// Set once the program has stopped in good order.
HANDLE stoppedEvent = nullptr;

// How long a console being closed, a logoff or a shutdown waits for the orderly stop: the
// system itself ends the process after about 5 s of a close, longer for the others.
constexpr DWORD stopWaitMs = 4500;

void Deliver() {
    // Under listenerLock.
    stopRequested = true;
    if (listenerContext == nullptr || !listener) {
        requestWaiting = true;
        return;
    }
    QMetaObject::invokeMethod(listenerContext, listener, Qt::QueuedConnection);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_BREAK_EVENT:
        if (breakSwitches) {
            ++switches;
            return TRUE;
        }
        [[fallthrough]];
    case CTRL_C_EVENT: {
        const std::lock_guard guard(listenerLock);
        Deliver();
        return TRUE;
    }
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        {
            const std::lock_guard guard(listenerLock);
            Deliver();
        }
        // Returning ends the process at once: the stop is waited for here, off the loop's
        // thread, which does the stopping.
        ::WaitForSingleObject(stoppedEvent, stopWaitMs);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

class TStopRequest::TImpl {};

// Windows has no SIGHUP: a console closed is a stop whatever the options say.
TStopRequest::TStopRequest(const TOptions& options) {
    breakSwitches = options.countsSwitches;
    stoppedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    installed = stoppedEvent != nullptr && ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

TStopRequest::~TStopRequest() {
    {
        const std::lock_guard guard(listenerLock);
        listenerContext = nullptr;
        listener = nullptr;
    }
    // The event stays open: a handler may still be waiting on it as the process ends.
    if (stoppedEvent != nullptr) {
        ::SetEvent(stoppedEvent);
    }
}

void TStopRequest::Listen(QObject* context, std::function<void()> onStop) {
    const std::lock_guard guard(listenerLock);
    listenerContext = context;
    listener = std::move(onStop);
    if (requestWaiting) {
        requestWaiting = false;
        QMetaObject::invokeMethod(context, listener, Qt::QueuedConnection);
    }
}

bool TStopRequest::Requested() const {
    return stopRequested;
}

int TStopRequest::Switches() const {
    return switches;
}

std::intptr_t TStopRequest::WakeHandle() const {
    return -1;
}
