#pragma once

#include "platform/Handle_win.h"

#include <cstddef>
#include <memory>

// One overlapped ReadFile or WriteFile at a time on a device, with the OVERLAPPED, the event and
// the bytes it uses in one block on the heap. The system writes into that block until the call is
// over, so the block goes only once the call is seen to be over: one still under way is cancelled
// and waited for, and one that cannot be seen to end (its cancel and its wait both failing) keeps
// its block for good, a leak in place of memory the system would write into once freed.
class TOverlappedIo {
public:
    // A block of `size` bytes for calls on `device`, which stays open while this lives.
    TOverlappedIo(HANDLE device, std::size_t size);
    TOverlappedIo(const TOverlappedIo&) = delete;
    TOverlappedIo& operator=(const TOverlappedIo&) = delete;
    ~TOverlappedIo();

    // Whether the block and its event were made: no call starts without them.
    bool Valid() const;
    char* Data();
    std::size_t Size() const;
    // Signalled once the call is over.
    HANDLE Event() const;
    // The call's OVERLAPPED, by which another thread may cancel it (CancelIoEx).
    OVERLAPPED* Overlapped();

    // Reads up to Size() bytes, or writes the first `count` of Data(): 0 when the call is over at
    // once, ERROR_IO_PENDING while it is under way, else the system's error.
    DWORD StartRead();
    DWORD StartWrite(DWORD count);
    // A call's outcome, without waiting: 0 with the bytes it moved, or its error;
    // ERROR_IO_INCOMPLETE while it is under way still.
    DWORD Result(DWORD& moved);
    // Ends the call under way, if any: cancelled and waited for. True once no call is under way;
    // false when its end cannot be seen, and the block is then kept for good.
    bool End();
    bool Pending() const { return pending; }

private:
    struct TBlock;

    DWORD Started(BOOL done);

    HANDLE device;
    std::unique_ptr<TBlock> block;
    bool pending = false;
};
