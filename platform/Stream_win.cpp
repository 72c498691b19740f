/*
 * Waits on one line and one listening socket with WSAPoll, and moves bytes with recv and send.
 * Wait only tells what is ready; Read and Write then act on the handle, and both pass their result
 * through Moved, which sorts a socket with nothing to give just now from a real failure. No state
 * is kept between calls.
 */
#include "platform/Stream.h"

#include "platform/StopRequest.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <winsock2.h>

namespace NStream {

namespace {

// Windows' control handler cannot interrupt WSAPoll, so a wait looks at the stop request this
// often.
constexpr std::int64_t StopCheckNs = 50'000'000;

SOCKET Socket(THandle handle) {
    return static_cast<SOCKET>(handle);
}

// Must run straight after the socket call, since WSAGetLastError tells of the thread's latest one.
// A 0 from recv stays 0, the end of the stream, and is no failure.
TTransfer Moved(int n) {
    if (n != SOCKET_ERROR) {
        return {n, false};
    }
    const int error = WSAGetLastError();
    return {-1, error != WSAEWOULDBLOCK && error != WSAEINTR};
}

// recv and send count in int: a larger size is cut to INT_MAX, a shorter transfer in place of a
// negative length.
int Size(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

TReady Wait(THandle line, THandle listen, const TStopRequest& stop, std::int64_t timeoutNs) {
    TReady r;
    if (stop.Requested()) {
        return r;
    }
    // No limit (-1) becomes 50 ms; 200 µs stays 200'000 ns and rounds up to 1 ms below; 0 stays 0,
    // a look without a wait.
    const std::int64_t waitNs = timeoutNs < 0 ? StopCheckNs : std::min(timeoutNs, StopCheckNs);
    // Whole milliseconds, rounded up: a wait cut short would spin until the moment.
    const int waitMs = static_cast<int>((waitNs + 999'999) / 1'000'000);
    // WSAPoll takes only sockets that are there.
    WSAPOLLFD p[2] = {};
    int count = 0;
    int lineAt = -1;
    int listenAt = -1;
    // Packs the handles that exist to the front of `p` and notes where each went: with no line,
    // the listening socket takes p[0], listenAt is 0 and lineAt stays -1.
    for (const auto& [handle, at] : {std::pair{line, &lineAt}, std::pair{listen, &listenAt}}) {
        if (handle == NoHandle) {
            continue;
        }
        p[count].fd = Socket(handle);
        p[count].events = POLLRDNORM;
        *at = count++;
    }
    // WSAPoll fails at once on an empty set, and the loop would spin: the time is slept through
    // instead.
    if (count == 0) {
        Sleep(static_cast<DWORD>(waitMs));
        return r;
    }
    const int ready = WSAPoll(p, static_cast<ULONG>(count), waitMs);
    if (ready == SOCKET_ERROR) {
        r.failed = WSAGetLastError() != WSAEINTR;
        return r;
    }
    if (lineAt >= 0) {
        r.lineReadable = (p[lineAt].revents & POLLRDNORM) != 0;
        r.lineHungUp = (p[lineAt].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    if (listenAt >= 0) {
        r.listenReadable = (p[listenAt].revents & POLLRDNORM) != 0;
    }
    return r;
}

TTransfer Read(THandle handle, std::uint8_t* buffer, std::size_t size) {
    return Moved(recv(Socket(handle), reinterpret_cast<char*>(buffer), Size(size), 0));
}

TTransfer Write(THandle handle, const std::uint8_t* bytes, std::size_t size) {
    return Moved(send(Socket(handle), reinterpret_cast<const char*>(bytes), Size(size), 0));
}

} // namespace NStream
