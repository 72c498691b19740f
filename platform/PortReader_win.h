#pragma once

#include "platform/ComErrors.h"
#include "platform/Handle_win.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TOverlappedIo;

// The reader of an open serial port on Windows (ComPort_win.cpp): a thread that waits for the
// device's bytes with one overlapped read at a time, keeps them until they are taken, and tells
// its owner what came. A purge of the input takes with it everything read before it, the bytes of
// a read still under way or over but not yet kept among them, so that no answer to an earlier
// request is taken for the answer to the next. A read is always over before its block goes.
class TPortReader {
public:
    enum class TNews { Bytes, Errors, Gone };
    // How the reader waits for its read or its stop: WaitForMultipleObjects for any one of
    // `handles` ({stop, read}), without a time limit. A test gives one of its own, to hold the
    // reader at a chosen moment or to see what a wait that fails does.
    using TWait = std::function<DWORD(DWORD count, const HANDLE* handles)>;
    using TTell = std::function<void(TNews)>;

    // Starts reading `device`, opened overlapped with reads that end once the line is quiet; it
    // stays open until the reader is gone. `tell` is called on the reader's thread, never under
    // its lock: Bytes once until BytesWaiting is asked, Errors once until TakeErrors, Gone once
    // when a call failed (the device gone, or the reader unable to go on). Raises
    // std::system_error when its thread or its events cannot be had.
    TPortReader(HANDLE device, TTell tell, TWait wait = {});
    TPortReader(const TPortReader&) = delete;
    TPortReader& operator=(const TPortReader&) = delete;
    // Stops the thread and waits for it; its read is cancelled.
    ~TPortReader();

    // The bytes kept so far; the next to come are told again.
    qsizetype BytesWaiting();
    // Takes up to `count` kept bytes, the oldest first.
    int Take(std::uint8_t* buffer, int count);
    // The line errors since the last call; the next are told again.
    TComErrors TakeErrors();
    // PurgeComm with `flags`; with PURGE_RXCLEAR also every byte read before it, whether kept,
    // still in the read under way (which is cancelled) or read and not yet kept. 0, or the
    // system's error.
    DWORD Purge(DWORD flags);
    // The call that failed and its error, once Gone is told, for a fault report.
    QString Failure();

    // Whether a call failing so after the port opened is the device gone.
    static bool IsDeviceGone(DWORD error);

private:
    void Run();
    // One read to its end: 0 with `got` bytes, or the error of the call `failed` names; `stopped`
    // when the stop came first.
    DWORD ReadOnce(std::uint64_t& startedAt, DWORD& got, const char*& failed, bool& stopped);
    // Keeps what a read of `startedAt` brought unless a purge came since, with the line's errors.
    void Keep(std::uint64_t startedAt, DWORD got, TComErrors errors);
    void Fail(const char* call, DWORD error);

    HANDLE device;
    TTell tell;
    TWait wait;
    THandle stopEvent;
    std::unique_ptr<TOverlappedIo> read;
    std::atomic<bool> stopping{false};

    // Under `lock`.
    std::mutex lock;
    QByteArray kept;
    TComErrors errors;
    bool bytesTold = false;
    bool errorsTold = false;
    // Counts purges: a read started before one is dropped whole.
    std::uint64_t purges = 0;
    QString failure;

    std::thread thread;
};
