#pragma once

#include <cstddef>
#include <cstdint>

class TStopRequest;

// Bytes on a line and a listening socket for a loop of the program's own, without Qt's event
// loop (the simulator's, which times its answers to the microsecond): the wait on both, ended
// by the stop request too, and the reads and writes. Stream_unix.cpp: ppoll, read and write on
// any descriptor; Stream_win.cpp: WSAPoll, recv and send on sockets.
namespace NStream {

// A descriptor, or a Windows SOCKET (whose INVALID_SOCKET reads as -1 here).
using THandle = std::intptr_t;
constexpr THandle NoHandle = -1;

struct TReady {
    bool failed = false;
    bool lineReadable = false;
    // The line hung up or failed with nothing left to read.
    bool lineHungUp = false;
    bool listenReadable = false;
};
// Waits until the line or the listening socket (either NoHandle) has something, `stop` has a
// request, or `timeoutNs` has passed (-1: no limit). On Windows, where no console handler can
// end the wait, it lasts 50 ms at most, and the loop looks at the request that often.
TReady Wait(THandle line, THandle listen, const TStopRequest& stop, std::int64_t timeoutNs);

struct TTransfer {
    // Bytes moved; 0 on a read is the end of the stream; -1 nothing moved.
    std::ptrdiff_t bytes = -1;
    // With -1: a failure, not a line that has nothing now or a call interrupted.
    bool failed = false;
};
TTransfer Read(THandle handle, std::uint8_t* buffer, std::size_t size);
TTransfer Write(THandle handle, const std::uint8_t* bytes, std::size_t size);

} // namespace NStream
