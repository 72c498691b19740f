#include "platform/PortReader_win.h"

#include "platform/OverlappedIo_win.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace {

// The most one read takes: far more than any answer, which a read hands over whole once the line
// falls quiet.
constexpr std::size_t chunkBytes = 4096;

// What the reader keeps unread at most. The link reads each answer as it comes; more than this
// is a line gone mad or a program that stopped reading, and the oldest bytes are the ones to go.
constexpr qsizetype keptLimit = 1 << 20;

TComErrors LineErrorsOf(DWORD flags) {
    TComErrors errors;
    const std::pair<DWORD, TComError> known[] = {
        {CE_BREAK, TComError::ceBreak},   {CE_FRAME, TComError::ceFrame},
        {CE_MODE, TComError::ceMode},     {CE_OVERRUN, TComError::ceOverrun},
        {CE_RXOVER, TComError::ceRxOver}, {CE_RXPARITY, TComError::ceRxParity},
        {CE_TXFULL, TComError::ceTxFull},
    };
    for (const auto& [flag, error] : known) {
        if ((flags & flag) != 0) {
            errors.Include(error);
        }
    }
    return errors;
}

DWORD WaitForAny(DWORD count, const HANDLE* handles) {
    return ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
}

[[noreturn]] void RaiseSystemError() {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category());
}

} // namespace

TPortReader::TPortReader(HANDLE device, TTell tell, TWait wait)
    : device(device), tell(std::move(tell)), wait(wait ? std::move(wait) : TWait(WaitForAny)),
      stopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      read(std::make_unique<TOverlappedIo>(device, chunkBytes)) {
    if (!stopEvent.Valid() || !read->Valid()) {
        RaiseSystemError();
    }
    thread = std::thread([this] { Run(); });
}

TPortReader::~TPortReader() {
    stopping = true;
    // The thread waits on this event with its read: set, it ends the read and returns. Should the
    // event fail, the read is cancelled from here, under the lock its reads start under, so that
    // the reader either sees the stop before its next read or has that read cancelled.
    if (::SetEvent(stopEvent.Get()) == 0) {
        const std::lock_guard guard(lock);
        ::CancelIoEx(device, read->Overlapped());
    }
    thread.join();
}

bool TPortReader::IsDeviceGone(DWORD error) {
    // A USB adapter pulled out fails the pending read with access denied or an aborted
    // operation, a bad command thereafter; a pseudo-terminal whose far end closed reads as a
    // broken pipe.
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}

void TPortReader::Run() {
    while (true) {
        std::uint64_t startedAt = 0;
        DWORD got = 0;
        const char* failed = "ReadFile";
        bool stopped = false;
        const DWORD error = ReadOnce(startedAt, got, failed, stopped);
        if (stopped) {
            return;
        }
        if (error != 0) {
            Fail(failed, error);
            return;
        }
        DWORD flags = 0;
        COMSTAT status{};
        // A pseudo-terminal under wine answers no ClearCommError (ERROR_NOT_READY): that is no
        // device gone, only a line that tells no errors.
        const bool asked = ::ClearCommError(device, &flags, &status) != 0;
        const DWORD askError = asked ? 0 : ::GetLastError();
        Keep(startedAt, got, LineErrorsOf(flags));
        if (!asked && IsDeviceGone(askError)) {
            Fail("ClearCommError", askError);
            return;
        }
    }
}

DWORD TPortReader::ReadOnce(std::uint64_t& startedAt, DWORD& got, const char*& failed,
                            bool& stopped) {
    const DWORD stop = ::WaitForSingleObject(stopEvent.Get(), 0);
    if (stop != WAIT_TIMEOUT) {
        stopped = stop == WAIT_OBJECT_0;
        failed = "WaitForSingleObject";
        return stopped ? 0 : ::GetLastError();
    }
    DWORD error = 0;
    {
        // Started under the lock, so that a purge comes either wholly before the read (which
        // then has only what came after it) or while it is under way (and cancels it).
        const std::lock_guard guard(lock);
        if (stopping) {
            stopped = true;
            return 0;
        }
        startedAt = purges;
        error = read->StartRead();
    }
    if (error == ERROR_IO_PENDING) {
        const HANDLE handles[2] = {stopEvent.Get(), read->Event()};
        const DWORD woke = wait(2, handles);
        if (woke != WAIT_OBJECT_0 + 1) {
            // The stop, or a wait that failed: either way the read is ended before the reader
            // goes on, and its block stays for good should even that fail (TOverlappedIo).
            const DWORD waitError = woke == WAIT_FAILED ? ::GetLastError() : woke;
            read->End();
            stopped = woke == WAIT_OBJECT_0;
            failed = "WaitForMultipleObjects";
            return stopped ? 0 : waitError;
        }
        error = 0;
    }
    if (error == 0) {
        error = read->Result(got);
        failed = "GetOverlappedResult";
    }
    // Windows ends a read that timed out with success and no bytes; wine with this error, and
    // the bytes it has.
    if (error == ERROR_TIMEOUT) {
        error = 0;
    }
    if (error == ERROR_OPERATION_ABORTED) {
        // A purge since the read began cancelled it; any other cancel is the device gone.
        const std::lock_guard guard(lock);
        if (purges != startedAt) {
            error = 0;
        }
    }
    return error;
}

void TPortReader::Keep(std::uint64_t startedAt, DWORD got, TComErrors lineErrors) {
    bool tellBytes = false;
    bool tellErrors = false;
    {
        const std::lock_guard guard(lock);
        // Read, wholly or in part, before a purge: it goes with the purge.
        if (got > 0 && purges == startedAt) {
            kept.append(read->Data(), static_cast<qsizetype>(got));
            if (kept.size() > keptLimit) {
                kept.remove(0, kept.size() - keptLimit);
                lineErrors.Include(TComError::ceRxOver);
            }
            tellBytes = !bytesTold;
            bytesTold = true;
        }
        if (!lineErrors.IsEmpty()) {
            errors.Include(lineErrors);
            tellErrors = !errorsTold;
            errorsTold = true;
        }
    }
    if (tellBytes) {
        tell(TNews::Bytes);
    }
    if (tellErrors) {
        tell(TNews::Errors);
    }
}

void TPortReader::Fail(const char* call, DWORD error) {
    if (stopping) {
        return;
    }
    {
        const std::lock_guard guard(lock);
        failure = QStringLiteral("%1 failed with %2").arg(QLatin1String(call)).arg(error);
    }
    // Any read that fails ends the reader: one that failed at once would fail again at once.
    tell(TNews::Gone);
}

qsizetype TPortReader::BytesWaiting() {
    const std::lock_guard guard(lock);
    bytesTold = false;
    return kept.size();
}

int TPortReader::Take(std::uint8_t* buffer, int count) {
    const std::lock_guard guard(lock);
    const qsizetype n = std::min<qsizetype>(std::max(count, 0), kept.size());
    std::memcpy(buffer, kept.constData(), static_cast<std::size_t>(n));
    kept.remove(0, n);
    return static_cast<int>(n);
}

TComErrors TPortReader::TakeErrors() {
    const std::lock_guard guard(lock);
    errorsTold = false;
    return std::exchange(errors, TComErrors());
}

DWORD TPortReader::Purge(DWORD flags) {
    const std::lock_guard guard(lock);
    const DWORD error = ::PurgeComm(device, flags) != 0 ? 0 : ::GetLastError();
    if ((flags & PURGE_RXCLEAR) != 0) {
        // The read under way holds bytes that came before the purge: cancelled, it ends with
        // them, and they are dropped as it ends (ERROR_NOT_FOUND: it was over already).
        ::CancelIoEx(device, read->Overlapped());
        ++purges;
        kept.clear();
    }
    return error;
}

QString TPortReader::Failure() {
    const std::lock_guard guard(lock);
    return failure;
}
