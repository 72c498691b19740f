#include "platform/Stream.h"

#include "platform/StopRequest.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace NStream {

namespace {

int Descriptor(THandle handle) {
    return static_cast<int>(handle);
}

TTransfer Moved(ssize_t n) {
    // errno read at once, before anything can change it.
    return {n, n < 0 && errno != EAGAIN && errno != EINTR};
}

// The request's bytes say only that one came: what it was, the stop request tells.
void ReadEmpty(int wake) {
    char bytes[16];
    while (::read(wake, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

TReady Wait(THandle line, THandle listen, const TStopRequest& stop, std::int64_t timeoutNs) {
    timespec timeout{};
    if (timeoutNs >= 0) {
        timeout.tv_sec = timeoutNs / 1'000'000'000;
        timeout.tv_nsec = timeoutNs % 1'000'000'000;
    }
    // A descriptor of -1 is passed over by ppoll: no line yet, or no listening socket.
    pollfd p[3] = {{Descriptor(line), POLLIN, 0},
                   {Descriptor(listen), POLLIN, 0},
                   {Descriptor(stop.WakeHandle()), POLLIN, 0}};
    TReady r;
    if (stop.Requested()) {
        return r;
    }
    // ppoll for its timeout to the nanosecond; the stop request wakes it through its socket.
    const int ready = ppoll(p, 3, timeoutNs >= 0 ? &timeout : nullptr, nullptr);
    if (ready < 0) {
        r.failed = errno != EINTR;
        return r;
    }
    if ((p[2].revents & POLLIN) != 0) {
        ReadEmpty(p[2].fd);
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

} // namespace NStream
