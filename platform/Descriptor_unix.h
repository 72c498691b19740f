#pragma once

#include <unistd.h>

// Owns a POSIX file descriptor until it is handed on: closed at the end of its scope unless
// Release gave it away. Only the platform's _unix.cpp files include it.
class TDescriptor {
public:
    explicit TDescriptor(int _fd) : fd(_fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int Get() const { return fd; }
    void Reset(int _fd) {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = _fd;
    }
    int Release() {
        const int released = fd;
        fd = -1;
        return released;
    }

private:
    int fd;
};
