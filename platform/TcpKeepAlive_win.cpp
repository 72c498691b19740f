/*
 * Sets keepalive with a single WSAIoctl, which takes the switch, the idle time and the interval
 * together, and reads it back one option at a time with getsockopt. The count of probes in
 * Requested is never passed on: it only states what the system does by itself, so that the give-up
 * time can be worked out.
 */
#include "platform/TcpKeepAlive.h"

#include <winsock2.h>

#include <mstcpip.h>

namespace {

// Read back since Windows 10, version 1709 (ws2ipdef.h; MinGW's headers lack them).
constexpr int tcpKeepIdle = 3;
constexpr int tcpKeepCount = 16;
constexpr int tcpKeepInterval = 17;

// `value` is written only on success, so a refused option leaves the caller's number as it was.
bool Read(SOCKET socket, int level, int option, int& value) {
    DWORD read = 0;
    int size = sizeof read;
    if (getsockopt(socket, level, option, reinterpret_cast<char*>(&read), &size) != 0) {
        return false;
    }
    value = static_cast<int>(read);
    return true;
}

} // namespace

TTcpKeepAlive::TTimes TTcpKeepAlive::Requested() {
    // 3 s between Windows' own 10 probes keeps the give-up at 20 s + 10 × 3 s.
    return {true, 20, 3, 10};
}

bool TTcpKeepAlive::Apply(long long descriptor) {
    const auto socket = static_cast<SOCKET>(descriptor);
    const TTimes times = Requested();
    tcp_keepalive values{};
    values.onoff = 1;
    // This call counts in milliseconds, 20 s going in as 20'000, while the options read back below
    // count in seconds, as TTimes does.
    values.keepalivetime = static_cast<ULONG>(times.idleSeconds) * 1000U;
    values.keepaliveinterval = static_cast<ULONG>(times.intervalSeconds) * 1000U;
    DWORD returned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                    nullptr, nullptr) == 0;
}

bool TTcpKeepAlive::ReadOption(long long descriptor, TOption option, int& value) {
    const auto socket = static_cast<SOCKET>(descriptor);
    switch (option) {
    case TOption::On:
        return Read(socket, SOL_SOCKET, SO_KEEPALIVE, value);
    case TOption::Idle:
        return Read(socket, IPPROTO_TCP, tcpKeepIdle, value);
    case TOption::Interval:
        return Read(socket, IPPROTO_TCP, tcpKeepInterval, value);
    case TOption::Probes:
        return Read(socket, IPPROTO_TCP, tcpKeepCount, value);
    }
    return false;
}
