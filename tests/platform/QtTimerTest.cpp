#include "platform/QtTimer.h"

#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(QtTimerTest, StartsDisabledAndTicksUntilDisabled) {
    TQtTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    timer.SetInterval(5);
    int ticks = 0;
    timer.OnTimer = [&] {
        if (++ticks == 3) {
            timer.SetEnabled(false);
        }
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return !timer.Enabled(); }));
    EXPECT_EQ(ticks, 3);
}

// The order of events is the oracle: a slow timer that a fast one keeps enabling still ticks
// first, and one that the fast one keeps restarting ticks only once left alone.
TEST(QtTimerTest, EnablingARunningTimerKeepsItsRhythmAndRestartingDoesNot) {
    for (bool restart : {false, true}) {
        TQtTimer slow;
        TQtTimer fast;
        slow.SetInterval(1000);
        fast.SetInterval(5);
        int fastTicks = 0;
        int fastTicksAtSlowTick = -1;
        slow.OnTimer = [&] {
            fastTicksAtSlowTick = fastTicks;
            slow.SetEnabled(false);
        };
        // At most one poke each 5 ms: 300 of them outlast the slow interval.
        const int pokes = 300;
        fast.OnTimer = [&] {
            if (++fastTicks == pokes) {
                fast.SetEnabled(false);
            }
            if (restart) {
                slow.SetEnabled(false);
            }
            slow.SetEnabled(true);
        };
        slow.SetEnabled(true);
        fast.SetEnabled(true);
        ASSERT_TRUE(WaitFor([&] { return fastTicksAtSlowTick >= 0; }));
        if (restart) {
            EXPECT_EQ(fastTicksAtSlowTick, pokes);
        } else {
            EXPECT_LT(fastTicksAtSlowTick, pokes);
        }
    }
}

TEST(QtTimerTest, AHandlerMayReleaseItsOwnTimer) {
    auto timer = std::make_unique<TQtTimer>();
    timer->SetInterval(1);
    timer->OnTimer = [&] { timer.reset(); };
    timer->SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return timer == nullptr; }));
}

TEST(QtTimerTest, NoExceptionLeavesATick) {
    TQtTimer timer;
    timer.SetInterval(1);
    int ticks = 0;
    timer.OnTimer = [&] {
        if (++ticks == 2) {
            timer.SetEnabled(false);
        }
        throw std::runtime_error("handler failed");
    };
    timer.SetEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return !timer.Enabled(); }));
}

} // namespace
