#include "platform/StopRequest.h"
#include "platform/Stream.h"

#include <QCoreApplication>
#include <QObject>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>

namespace {

// Whether the request's descriptor has bytes nobody read: a wait of one's own would spin on it.
bool WakePending(const TStopRequest& stop) {
    pollfd p{static_cast<int>(stop.WakeHandle()), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// One request per process, as the program has it: both of its forms in one test, in the order a
// program would meet them. A wait of its own first: a switch is counted and no stop, and either
// ends the wait, which leaves nothing pending; then, listened to in the event loop, a switch
// stops nothing and a hang-up stops.
TEST(StopRequest, SwitchesAreCountedAndOnlyAStopStopsInEitherLoop) {
    TStopRequest stop({.hangUpStops = true, .countsSwitches = true});
    ASSERT_TRUE(stop.Installed());
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(stop.Switches(), 2);
    EXPECT_FALSE(stop.Requested());
    ASSERT_TRUE(WakePending(stop));
    // Only the pending bytes can end this wait before its timeout.
    const NStream::TReady ready =
        NStream::Wait(NStream::NoHandle, NStream::NoHandle, stop, 10'000'000'000);
    EXPECT_FALSE(ready.failed);
    EXPECT_FALSE(WakePending(stop));

    QObject context;
    int stops = 0;
    stop.Listen(&context, [&stops] { ++stops; });
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(stop.Switches(), 3);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(stop.Requested());
}

} // namespace
