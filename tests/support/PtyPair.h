#pragma once

#include <QString>
#include <atomic>

// A pseudo-terminal pair standing in for a serial cable: the port under test opens PortPath(),
// the peer talks on FarEnd(). The pair holds its own descriptor of the near end so the far end
// never sees a hang-up while the port under test is closed and reopened; closing the far end
// is what an unplugged adapter looks like to the port.
class TPtyPair {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;
    ~TPtyPair();

    // The device path of the near end, e.g. "/dev/pts/3".
    QString PortPath() const { return path; }
    // The descriptor of the far end; -1 once closed.
    int FarEnd() const { return farEnd.load(); }
    // Closes the far end; safe to call more than once and from the peer's thread.
    void CloseFarEnd();

private:
    std::atomic<int> farEnd{-1};
    int nearEnd = -1;
    QString path;
};
