/*
 * Sets and reads TCP keepalive with setsockopt and getsockopt, the times in whole seconds.
 * Requested holds the one set of values; Apply passes them to the socket, and ReadOption turns
 * each option into the level and name that the system knows.
 */
#include "platform/TcpKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

bool Read(int fd, int level, int option, int& value) {
    socklen_t size = sizeof value;
    return getsockopt(fd, level, option, &value, &size) == 0;
}

} // namespace

// A vanished peer is given up after 20 + 5 × 4 = 40 s of silence.
TTcpKeepAlive::TTimes TTcpKeepAlive::Requested() {
    return {true, 20, 5, 4};
}

bool TTcpKeepAlive::Apply(long long descriptor) {
    const int fd = static_cast<int>(descriptor);
    const TTimes times = Requested();
    const int on = 1;
    bool applied = setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    // The call stands before `&& applied`, so each option is tried even after one was refused; a
    // single refusal still makes the result false.
    applied = setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &times.idleSeconds,
                         sizeof times.idleSeconds) == 0 &&
              applied;
    applied = setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &times.intervalSeconds,
                         sizeof times.intervalSeconds) == 0 &&
              applied;
    applied = setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &times.probes, sizeof times.probes) == 0 &&
              applied;
    return applied;
}

bool TTcpKeepAlive::ReadOption(long long descriptor, TOption option, int& value) {
    const int fd = static_cast<int>(descriptor);
    switch (option) {
    case TOption::On:
        return Read(fd, SOL_SOCKET, SO_KEEPALIVE, value);
    case TOption::Idle:
        return Read(fd, IPPROTO_TCP, TCP_KEEPIDLE, value);
    case TOption::Interval:
        return Read(fd, IPPROTO_TCP, TCP_KEEPINTVL, value);
    case TOption::Probes:
        return Read(fd, IPPROTO_TCP, TCP_KEEPCNT, value);
    }
    return false;
}
