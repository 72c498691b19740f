#include "platform/Exception.h"
#include "tests/support/ModbusSlave.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScriptedPort.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualComponentFactory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// Ticks of two timers of 46 and 500 ms, seen as (time, which).
TEST(VirtualClockTest, TicksEachTimerAtItsOwnInstant) {
    TVirtualClock clock;
    TVirtualTimer fast(clock);
    TVirtualTimer slow(clock);
    fast.SetInterval(46);
    slow.SetInterval(500);
    std::vector<std::pair<qint64, char>> seen;
    fast.OnTimer = [&] { seen.push_back({clock.Now(), 'f'}); };
    slow.OnTimer = [&] { seen.push_back({clock.Now(), 's'}); };
    fast.SetEnabled(true);
    slow.SetEnabled(true);
    clock.Advance(140);
    slow.SetEnabled(true); // enabling a running timer keeps its rhythm
    clock.Advance(400);
    // The first Advance ends at 140, after ticks at 46, 92 and 138, and the second at 540. Had the
    // second SetEnabled(true) restarted the slow timer, its tick would fall at 640 and be missing
    // here.
    const std::vector<std::pair<qint64, char>> expected{
        {46, 'f'},  {92, 'f'},  {138, 'f'}, {184, 'f'}, {230, 'f'}, {276, 'f'},
        {322, 'f'}, {368, 'f'}, {414, 'f'}, {460, 'f'}, {500, 's'}, {506, 'f'}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(clock.Now(), 540);
}

TEST(VirtualClockTest, RestartAndReleaseFromTheirOwnTick) {
    TVirtualClock clock;
    auto timer = std::make_unique<TVirtualTimer>(clock);
    timer->SetInterval(100);
    std::vector<qint64> seen;
    // The handler destroys the timer that is calling it on the third tick, so the clock must not
    // touch the timer after the call returns.
    timer->OnTimer = [&] {
        seen.push_back(clock.Now());
        if (seen.size() == 2) {
            timer->SetEnabled(false);
            timer->SetEnabled(true); // restarted: a full interval from now
        } else if (seen.size() == 3) {
            timer.reset();
        }
    };
    timer->SetEnabled(true);
    clock.Advance(1000);
    EXPECT_EQ(seen, (std::vector<qint64>{100, 200, 300}));
    // The clock still has a place for the timer that was released, and it reads as null.
    EXPECT_EQ(clock.Timer(0), nullptr);
}

TEST(ScriptedPortTest, ReadsWhatWaitsAndAnswersOnVirtualTime) {
    TVirtualComponentFactory factory;
    factory.SetResponder([](const QByteArray& request) { return request.left(2); }, 30);
    auto port = factory.CreateSerialPort();
    TScriptedPort& scripted = factory.Port();
    std::vector<int> counts;
    port->OnRxChar = [&](int count) { counts.push_back(count); };
    port->Open();
    const std::uint8_t request[] = {1, 2, 3};
    // The write happens at 5 and the reply takes 30 ms, so it is due at 35: advancing 29 stops at
    // 34 with nothing received, and 1 more brings both bytes.
    factory.Clock().Advance(5);
    port->Write(request, 3);
    factory.Clock().Advance(29);
    EXPECT_TRUE(counts.empty());
    factory.Clock().Advance(1);
    EXPECT_EQ(counts, std::vector<int>{2});
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(port->Read(buffer, 8), 2);
    EXPECT_EQ(buffer[1], 2);
    ASSERT_EQ(scripted.Writes().size(), 1);
    EXPECT_EQ(scripted.Writes()[0].time, 5);
    // One failure is armed: the first write throws, the second passes and leaves another reply due
    // after 30 ms.
    scripted.Fail(TPortOp::Write, 1);
    EXPECT_THROW(port->Write(request, 3), TException);
    EXPECT_EQ(port->Write(request, 3), 3);
    scripted.Vanish();
    EXPECT_THROW(port->Write(request, 3), TException);
    EXPECT_THROW(port->Open(), TException);
    port.reset();
    EXPECT_FALSE(factory.PortAlive());
    factory.Clock().Advance(100); // the pending reply finds no port
}

TEST(ModbusSlaveTest, AnswersAReadOfTheRegistersOnTheFarEnd) {
    TPtyPair pty;
    // Declared after the pair, so it is destroyed first and its thread has ended before the
    // descriptors close.
    TModbusSlave slave(pty);
    slave.SetRegister(0, 0x1234);
    const int fd = ::open(pty.PortPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Slave 10, function 3, first register 0, one register, then the CRC with its low byte first.
    const unsigned char request[] = {0x0A, 0x03, 0x00, 0x00, 0x00, 0x01, 0x85, 0x71};
    ASSERT_EQ(::write(fd, request, sizeof request), static_cast<ssize_t>(sizeof request));
    QByteArray reply;
    // The reply may come in pieces. Its 7 bytes are address, function, byte count, two of data and
    // two of CRC; the 5 second limit turns a missing reply into a failure instead of a hang.
    while (reply.size() < 7) {
        pollfd watch{fd, POLLIN, 0};
        ASSERT_GT(::poll(&watch, 1, 5000), 0);
        char chunk[64];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        ASSERT_GT(got, 0);
        reply.append(chunk, static_cast<int>(got));
    }
    ::close(fd);
    // 0A 03 02 12 34 and its CRC, computed by hand.
    EXPECT_EQ(reply.toHex(' '), QByteArray("0a 03 02 12 34 10 f2"));
    ASSERT_EQ(slave.Requests().size(), 1);
    EXPECT_EQ(slave.Requests()[0], QByteArray(reinterpret_cast<const char*>(request), 8));
}

} // namespace
