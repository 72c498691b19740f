#include "platform/PortReader_win.h"

#include "tests/support/BitwiseCrc.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>

// The Win32 port's reader against a pymodbus slave behind a COM port that wine maps
// (win_serial_test.py), held by the test at the moments a real line leaves to chance: a purge
// that comes while the reader has an answer read and not yet kept, one that comes while its read
// waits with nothing, and a wait of the reader's that fails with its read under way.
namespace {

using namespace std::chrono_literals;
using TNews = TPortReader::TNews;

constexpr auto bound = 30s;

// Slave 1, holding registers 0 to 3 (4660, 22136, 1, 65535), and 0 to 1.
const QByteArray readFour = SealBitwise(QByteArray::fromHex("010300000004"));
const QByteArray answerFour = SealBitwise(QByteArray::fromHex("010308123456780001FFFF"));
const QByteArray readTwo = SealBitwise(QByteArray::fromHex("010300000002"));
const QByteArray answerTwo = SealBitwise(QByteArray::fromHex("01030412345678"));

// The test's own end of the line, opened as the port opens it, with reads that end once the line
// is quiet after a byte and never for want of bytes within the test's bound: each read the
// reader makes is then one whole answer.
class TTestLine {
public:
    explicit TTestLine(const QString& name) {
        const std::wstring path = (QStringLiteral("\\\\.\\") + name).toStdWString();
        device.Reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        DCB state{};
        state.DCBlength = sizeof state;
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 10;
        timeouts.ReadTotalTimeoutConstant = 30000;
        timeouts.WriteTotalTimeoutConstant = 5000;
        opened = device.Valid() && ::GetCommState(device.Get(), &state) != 0;
        state.BaudRate = 9600;
        state.ByteSize = 8;
        state.Parity = NOPARITY;
        state.StopBits = ONESTOPBIT;
        opened = opened && ::SetCommState(device.Get(), &state) != 0 &&
                 ::SetCommTimeouts(device.Get(), &timeouts) != 0 &&
                 ::PurgeComm(device.Get(), PURGE_RXCLEAR | PURGE_TXCLEAR) != 0;
    }

    bool Opened() const { return opened; }
    HANDLE Get() const { return device.Get(); }

    bool Write(const QByteArray& bytes) {
        OVERLAPPED pending{};
        THandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        pending.hEvent = done.Get();
        DWORD put = 0;
        if (::WriteFile(device.Get(), bytes.constData(), static_cast<DWORD>(bytes.size()), nullptr,
                        &pending) == 0 &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return ::GetOverlappedResult(device.Get(), &pending, &put, TRUE) != 0 &&
               put == static_cast<DWORD>(bytes.size());
    }

private:
    THandle device;
    bool opened = false;
};

// What the reader told, for the test's thread to wait on.
class TNewsBox {
public:
    TPortReader::TTell Tell(std::function<void()> onGone = {}) {
        return [this, onGone = std::move(onGone)](TNews news) {
            if (news == TNews::Gone && onGone) {
                onGone();
            }
            const std::lock_guard guard(lock);
            ++(news == TNews::Bytes ? bytes : news == TNews::Gone ? gone : errors);
            changed.notify_all();
        };
    }
    int Bytes() {
        const std::lock_guard guard(lock);
        return bytes;
    }
    int Gone() {
        const std::lock_guard guard(lock);
        return gone;
    }
    bool WaitUntil(const std::function<bool()>& done) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, bound, done);
    }
    bool WaitForBytesAfter(int seen) {
        return WaitUntil([&] { return bytes > seen; });
    }
    bool WaitForGone() {
        return WaitUntil([&] { return gone > 0; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int bytes = 0;
    int errors = 0;
    int gone = 0;
};

// What the reader keeps until `length` bytes have come, or the bound passes.
QByteArray Collect(TPortReader& reader, TNewsBox& news, int length) {
    QByteArray got;
    while (got.size() < length) {
        const int seen = news.Bytes();
        const qsizetype waiting = reader.BytesWaiting();
        if (waiting == 0) {
            if (!news.WaitForBytesAfter(seen)) {
                break;
            }
            continue;
        }
        QByteArray chunk(waiting, '\0');
        chunk.truncate(reader.Take(reinterpret_cast<std::uint8_t*>(chunk.data()),
                                   static_cast<int>(chunk.size())));
        got += chunk;
    }
    return got;
}

// The reader's wait, passed on to the system's, which the test holds at one moment of its
// choosing (before the wait begins, its read under way; or once it ends with its read over and
// the bytes not yet kept), or makes fail as a wait that cannot be made fails.
class TGate {
public:
    enum class TMode { PassOn, HoldBefore, HoldAfterRead, Fail };

    explicit TGate(TMode mode) : mode(mode) {}

    TPortReader::TWait Wait() {
        return [this](DWORD count, const HANDLE* handles) { return Run(count, handles); };
    }
    bool WaitUntilHeld() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, bound, [&] { return held; });
    }
    void Release() {
        const std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    // Until the reader has begun `count` waits in all.
    bool WaitForWaits(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, bound, [&] { return waits >= count; });
    }
    // Whether the read of the wait that failed is over now.
    bool FailedReadIsOver() {
        const std::lock_guard guard(lock);
        return failedRead.Valid() && ::WaitForSingleObject(failedRead.Get(), 0) == WAIT_OBJECT_0;
    }

private:
    DWORD Run(DWORD count, const HANDLE* handles) {
        TMode now = TMode::PassOn;
        {
            const std::lock_guard guard(lock);
            ++waits;
            now = std::exchange(mode, TMode::PassOn);
            changed.notify_all();
        }
        if (now == TMode::Fail) {
            HANDLE copy = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), handles[1], ::GetCurrentProcess(), &copy, 0,
                              FALSE, DUPLICATE_SAME_ACCESS);
            const std::lock_guard guard(lock);
            failedRead.Reset(copy);
            ::SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (now == TMode::HoldBefore) {
            Hold();
        }
        const DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (now == TMode::HoldAfterRead && woke == WAIT_OBJECT_0 + 1) {
            Hold();
        }
        return woke;
    }
    void Hold() {
        std::unique_lock guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
    }

    std::mutex lock;
    std::condition_variable changed;
    TMode mode;
    int waits = 0;
    bool held = false;
    bool released = false;
    THandle failedRead;
};

class PortReaderWinTest : public testing::Test {
protected:
    void SetUp() override {
        const QString name = qEnvironmentVariable("VARNEL_TEST_SLAVE_COM");
        if (name.isEmpty()) {
            GTEST_SKIP() << "no COM port with a pymodbus slave behind it (win_serial_test.py "
                            "maps one)";
        }
        line = std::make_unique<TTestLine>(name);
        ASSERT_TRUE(line->Opened()) << name.toStdString();
    }

    std::unique_ptr<TTestLine> line;
};

// The answer to an earlier request, read and not yet kept when the input is purged, goes with
// the purge: the next answer stands alone, never behind a stale one.
TEST_F(PortReaderWinTest, APurgeTakesTheAnswerReadAndNotYetKept) {
    TNewsBox news;
    TGate gate(TGate::TMode::HoldAfterRead);
    TPortReader reader(line->Get(), news.Tell(), gate.Wait());
    ASSERT_TRUE(line->Write(readFour));
    ASSERT_TRUE(gate.WaitUntilHeld());
    EXPECT_EQ(reader.Purge(PURGE_RXCLEAR | PURGE_TXCLEAR), 0U);
    gate.Release();
    // At its next wait the reader has dealt with the read it was held on.
    ASSERT_TRUE(gate.WaitForWaits(2));
    EXPECT_EQ(reader.BytesWaiting(), 0);

    ASSERT_TRUE(line->Write(readTwo));
    EXPECT_EQ(Collect(reader, news, static_cast<int>(answerTwo.size())).toHex(), answerTwo.toHex());
    EXPECT_EQ(news.Gone(), 0);
}

// A purge while the read waits with nothing cancels that read; the cancel is no device gone, and
// the answer that comes after the purge is kept whole.
TEST_F(PortReaderWinTest, APurgeWhileTheReadWaitsKeepsTheAnswerAfterIt) {
    TNewsBox news;
    TGate gate(TGate::TMode::HoldBefore);
    TPortReader reader(line->Get(), news.Tell(), gate.Wait());
    ASSERT_TRUE(gate.WaitUntilHeld());
    EXPECT_EQ(reader.Purge(PURGE_RXCLEAR), 0U);
    gate.Release();

    ASSERT_TRUE(line->Write(readFour));
    EXPECT_EQ(Collect(reader, news, static_cast<int>(answerFour.size())).toHex(),
              answerFour.toHex());
    EXPECT_EQ(news.Gone(), 0);
}

// A wait that fails leaves the reader no way to learn when its read ends: the read is cancelled
// and waited for before the reader tells of the failure and lets its block go, and no byte that
// comes later goes into it.
TEST_F(PortReaderWinTest, AWaitThatFailsEndsTheReadBeforeItsBlockGoes) {
    TNewsBox news;
    TGate gate(TGate::TMode::Fail);
    bool overAtGone = false;
    {
        TPortReader reader(line->Get(), news.Tell([&] { overAtGone = gate.FailedReadIsOver(); }),
                           gate.Wait());
        ASSERT_TRUE(news.WaitForGone());
        EXPECT_TRUE(overAtGone);
        EXPECT_EQ(news.Gone(), 1);
    }
    TNewsBox after;
    TPortReader reader(line->Get(), after.Tell());
    ASSERT_TRUE(line->Write(readFour));
    EXPECT_EQ(Collect(reader, after, static_cast<int>(answerFour.size())).toHex(),
              answerFour.toHex());
}

} // namespace
