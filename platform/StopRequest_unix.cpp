#include "platform/StopRequest.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signals reach the event loop, or a wait of the program's own, through a socket pair: a
// signal handler may only note the request and write a byte, and the loop does the rest.
std::array<int, 2> signalPipe{-1, -1};
std::atomic<int> stopRequested{0};
std::atomic<int> switches{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Wake() {
    const int saved = errno;
    const char byte = 1;
    // Nothing to do about a full pipe: one byte already waiting says the same.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

void OnStop(int) {
    stopRequested = 1;
    Wake();
}

void OnSwitch(int) {
    ++switches;
    Wake();
}

bool Take(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

bool InstallSignalHandlers(const TStopRequest::TOptions& options) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe.data()) != 0) {
        return false;
    }
    // A wait of one's own reads it empty, and a handler never blocks on it.
    for (const int end : signalPipe) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return Take(SIGTERM, OnStop) && Take(SIGINT, OnStop) &&
           (!options.hangUpStops || Take(SIGHUP, OnStop)) &&
           (!options.countsSwitches || Take(SIGUSR1, OnSwitch));
}

} // namespace

class TStopRequest::TImpl {
public:
    std::unique_ptr<QSocketNotifier> notifier;
};

TStopRequest::TStopRequest(const TOptions& options) : impl(std::make_unique<TImpl>()) {
    installed = InstallSignalHandlers(options);
}

TStopRequest::~TStopRequest() = default;

void TStopRequest::Listen(QObject* context, std::function<void()> onStop) {
    if (!installed) {
        return;
    }
    impl->notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, context,
                     [this, stop = std::move(onStop)] {
                         char byte = 0;
                         [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
                         // A switch wakes the loop too, and stops nothing.
                         if (Requested()) {
                             stop();
                         }
                     });
}

bool TStopRequest::Requested() const {
    return stopRequested != 0;
}

int TStopRequest::Switches() const {
    return switches;
}

std::intptr_t TStopRequest::WakeHandle() const {
    return installed ? signalPipe[1] : -1;
}
