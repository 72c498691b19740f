#include "platform/StopRequest.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT reach the event loop through a socket pair: a signal handler may only
// write a byte, and the loop does the rest.
std::array<int, 2> signalPipe{-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Nothing to do about a full pipe: one byte already waiting says the same.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

bool InstallSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe.data()) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

class TStopRequest::TImpl {
public:
    std::unique_ptr<QSocketNotifier> notifier;
};

TStopRequest::TStopRequest() : impl(std::make_unique<TImpl>()) {
    installed = InstallSignalHandlers();
}

TStopRequest::~TStopRequest() = default;

void TStopRequest::Listen(QObject* context, std::function<void()> onStop) {
    if (!installed) {
        return;
    }
    impl->notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, context,
                     [stop = std::move(onStop)] {
                         char byte = 0;
                         [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
                         stop();
                     });
}
