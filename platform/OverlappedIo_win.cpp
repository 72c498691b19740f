#include "platform/OverlappedIo_win.h"

#include <memory>

struct TOverlappedIo::TBlock {
    OVERLAPPED overlapped{};
    THandle event;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

TOverlappedIo::TOverlappedIo(HANDLE device, std::size_t size)
    : device(device), block(std::make_unique<TBlock>()) {
    block->bytes = std::make_unique<char[]>(size);
    block->size = size;
    block->event.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

TOverlappedIo::~TOverlappedIo() {
    if (!End()) {
        // The system may still write into the block: it stays, its event open.
        [[maybe_unused]] TBlock* kept = block.release();
    }
}

bool TOverlappedIo::Valid() const {
    return block->event.Valid();
}

char* TOverlappedIo::Data() {
    return block->bytes.get();
}

std::size_t TOverlappedIo::Size() const {
    return block->size;
}

HANDLE TOverlappedIo::Event() const {
    return block->event.Get();
}

OVERLAPPED* TOverlappedIo::Overlapped() {
    return &block->overlapped;
}

DWORD TOverlappedIo::StartRead() {
    block->overlapped = OVERLAPPED{};
    block->overlapped.hEvent = block->event.Get();
    return Started(::ReadFile(device, block->bytes.get(), static_cast<DWORD>(block->size), nullptr,
                              &block->overlapped));
}

DWORD TOverlappedIo::StartWrite(DWORD count) {
    block->overlapped = OVERLAPPED{};
    block->overlapped.hEvent = block->event.Get();
    return Started(::WriteFile(device, block->bytes.get(), count, nullptr, &block->overlapped));
}

DWORD TOverlappedIo::Started(BOOL done) {
    if (done != 0) {
        // Over at once: the system has filled the OVERLAPPED already.
        pending = false;
        return 0;
    }
    const DWORD error = ::GetLastError();
    // A call refused at its start never began: nothing will write into the block.
    pending = error == ERROR_IO_PENDING;
    return error;
}

DWORD TOverlappedIo::Result(DWORD& moved) {
    moved = 0;
    if (::GetOverlappedResult(device, &block->overlapped, &moved, FALSE) != 0) {
        pending = false;
        return 0;
    }
    const DWORD error = ::GetLastError();
    // Any other error is the call's own, and it is over.
    pending = error == ERROR_IO_INCOMPLETE;
    return error;
}

bool TOverlappedIo::End() {
    if (!pending) {
        return true;
    }
    // ERROR_NOT_FOUND when the call is over already; any other failure to cancel leaves the wait
    // below to a call that ends by itself.
    ::CancelIoEx(device, &block->overlapped);
    DWORD moved = 0;
    if (::GetOverlappedResult(device, &block->overlapped, &moved, TRUE) == 0 &&
        !HasOverlappedIoCompleted(&block->overlapped)) {
        // The wait itself failed: the system may still write into the block.
        return false;
    }
    pending = false;
    return true;
}
