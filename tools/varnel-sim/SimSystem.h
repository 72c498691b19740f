#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// What the simulator asks of the system where POSIX and Windows differ: the stop request, the
// wait on its line and listening socket, and the bytes read and written on them
// (SimSystem_unix.cpp: signals, ppoll, read and write; SimSystem_win.cpp: the console control
// handler and Winsock).
namespace NSimSystem {

// A descriptor, or a Windows SOCKET (whose INVALID_SOCKET reads as -1 here).
using THandle = std::intptr_t;
constexpr THandle NoHandle = -1;

// Windows has no pseudo-terminal: there the simulator serves TCP only.
extern const bool servesSerialLines;

// Set by the stop request (SIGINT, SIGTERM, SIGHUP; Ctrl+C or the console closed on Windows)
// and counted up by the fault switch (SIGUSR1; Ctrl+Break on Windows). Lock-free, so a signal
// handler and Windows' control thread may both touch them.
extern std::atomic<int> stopRequested;
extern std::atomic<int> faultSwitches;
static_assert(std::atomic<int>::is_always_lock_free);

// Installs the stop request and the fault switch and readies the sockets; once, before the
// first wait.
void Start();

struct TReady {
    bool failed = false;
    bool lineReadable = false;
    // The line hung up or failed with nothing left to read.
    bool lineHungUp = false;
    bool listenReadable = false;
};
// Waits until the line or the listening socket (either NoHandle) has something, a stop is
// requested, or `timeoutNs` has passed (-1: no limit).
TReady Wait(THandle line, THandle listen, std::int64_t timeoutNs);

struct TTransfer {
    // Bytes moved; 0 on a read is the end of the stream; -1 nothing moved.
    std::ptrdiff_t bytes = -1;
    // With -1: a failure, not a line that has nothing now or a call interrupted.
    bool failed = false;
};
TTransfer Read(THandle handle, std::uint8_t* buffer, std::size_t size);
TTransfer Write(THandle handle, const std::uint8_t* bytes, std::size_t size);

} // namespace NSimSystem
