#include "tools/varnel-sim/SimSystem.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace NSimSystem {

const bool servesSerialLines = true;
std::atomic<int> stopRequested{0};
std::atomic<int> faultSwitches{0};

namespace {

constexpr std::initializer_list<int> StopSignals{SIGINT, SIGTERM, SIGHUP, SIGUSR1};
// The signal mask while waiting: the stop signals let in.
sigset_t waiting;

void RequestStop(int) {
    stopRequested = 1;
}
void SwitchFaults(int) {
    ++faultSwitches;
}

int Descriptor(THandle handle) {
    return static_cast<int>(handle);
}

TTransfer Moved(ssize_t n) {
    // errno read at once, before anything can change it.
    return {n, n < 0 && errno != EAGAIN && errno != EINTR};
}

} // namespace

void Start() {
    struct sigaction stop = {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // A closed terminal: the link must not outlive the simulator there either.
    sigaction(SIGHUP, &stop, nullptr);
    struct sigaction faults = {};
    faults.sa_handler = SwitchFaults;
    sigemptyset(&faults.sa_mask);
    sigaction(SIGUSR1, &faults, nullptr);
    // A panel that goes away mid-answer must not end the simulator.
    signal(SIGPIPE, SIG_IGN);

    // The stop signals are let in only while waiting, so no wake-up is lost between the check
    // of the flag and the wait.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int s : StopSignals)
        sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    for (const int s : StopSignals)
        sigdelset(&waiting, s);
}

TReady Wait(THandle line, THandle listen, std::int64_t timeoutNs) {
    timespec timeout{};
    if (timeoutNs >= 0) {
        timeout.tv_sec = timeoutNs / 1'000'000'000;
        timeout.tv_nsec = timeoutNs % 1'000'000'000;
    }
    // A descriptor of -1 is passed over by ppoll: no line yet, or no listening socket.
    pollfd p[2] = {{Descriptor(line), POLLIN, 0}, {Descriptor(listen), POLLIN, 0}};
    const int ready = ppoll(p, 2, timeoutNs >= 0 ? &timeout : nullptr, &waiting);
    TReady r;
    if (ready < 0) {
        r.failed = errno != EINTR;
        return r;
    }
    r.lineReadable = (p[0].revents & POLLIN) != 0;
    r.lineHungUp = (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    r.listenReadable = (p[1].revents & POLLIN) != 0;
    return r;
}

TTransfer Read(THandle handle, std::uint8_t* buffer, std::size_t size) {
    return Moved(::read(Descriptor(handle), buffer, size));
}

TTransfer Write(THandle handle, const std::uint8_t* bytes, std::size_t size) {
    return Moved(::write(Descriptor(handle), bytes, size));
}

} // namespace NSimSystem
