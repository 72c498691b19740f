#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// A kernel handle closed with its owner, unless Release handed it on. Only the platform's
// _win.cpp files include it.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE handle) : value(handle) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle(THandle&& other) noexcept : value(other.Release()) {}
    THandle& operator=(THandle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~THandle() { Reset(); }
    void Reset(HANDLE handle = nullptr) {
        if (Valid()) {
            ::CloseHandle(value);
        }
        value = handle;
    }
    HANDLE Get() const { return value; }
    HANDLE Release() {
        const HANDLE handle = value;
        value = nullptr;
        return handle;
    }
    bool Valid() const { return value != nullptr && value != INVALID_HANDLE_VALUE; }

private:
    HANDLE value = nullptr;
};
