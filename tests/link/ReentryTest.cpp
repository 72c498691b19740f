/*
 * Drives the link into errors and good answers on a test rig and checks that it copes when the
 * code it calls back acts in the middle of the call. A test sets how the port responds, sends
 * requests and moves the rig's time forward, and the link calls onError or onFrame from inside
 * that advance. There the handlers read the link's state, feed it more bytes, dispose it or throw.
 * Afterwards the tests check errors, writes, timers or whether the port still lives.
 */
#include "tests/link/LinkRig.h"

#include <gtest/gtest.h>

namespace {

// What the link looked like when ShowError was called.
struct TStateSeen {
    TLinkState state;
    bool queueEmpty;
    int efforts;
    bool timersStopped;
    bool operator==(const TStateSeen&) const = default;
};

struct TFailurePathCase {
    const char* name;
    std::function<void(TLinkRig<>&)> provoke;
    TStateSeen seen;
};

void PrintTo(const TFailurePathCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkFailurePaths : public testing::TestWithParam<TFailurePathCase> {};

TEST_P(LinkFailurePaths, FinishTheirStateChangesBeforeShowError) {
    TLinkRig rig;
    QList<TStateSeen> seen;
    rig.onError = [&](const TException&) {
        seen.append({rig.link->State(), rig.link->cmdQueue.IsEmpty(), rig.link->effortsToReconnect,
                     rig.TimersStopped()});
    };
    // Two commands are queued so that one can still be waiting when the error comes: Timeout and
    // WriteFails expect a queue that is not empty, Rejected an empty one.
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->AddCmd(FrameOf(ReadRequest()));
    // The failure is set up before SendNextCmd, so that it already applies when the first bytes go
    // out.
    GetParam().provoke(rig);
    rig.link->SendNextCmd();
    rig.Advance(3000);
    // Comparing with a list of one entry also requires that ShowError ran exactly once.
    EXPECT_EQ(seen, QList<TStateSeen>{GetParam().seen});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFailurePaths,
    testing::Values(
        TFailurePathCase{"Timeout", [](TLinkRig<>&) {}, {TLinkState::GivenUp, false, 0, true}},
        TFailurePathCase{"Rejected",
                         [](TLinkRig<>& rig) {
                             rig.Port().SetResponder(
                                 [](const QByteArray&) { return HexBytes("0A"); });
                         },
                         {TLinkState::GivenUp, true, 0, true}},
        TFailurePathCase{"WriteFails",
                         [](TLinkRig<>& rig) { rig.Port().Fail(TPortOp::Write, 1); },
                         {TLinkState::GivenUp, false, 0, true}}),
    [](const testing::TestParamInfo<TFailurePathCase>& info) {
        return std::string(info.param.name);
    });

// ShowError opens a modal box: time passes and bytes arrive before it returns.
TEST(LinkReentryTest, TicksAndBytesWhileShowErrorIsOpen) {
    TLinkRig rig;
    rig.Port().SetResponder([](const QByteArray&) { return HexBytes("0A"); }, 10);
    int depth = 0;
    rig.onError = [&](const TException&) {
        // depth is not lowered on return, so it counts calls: from the fourth on the handler
        // returns at once, and a link that kept raising errors could not recurse without end.
        if (++depth > 3) {
            return;
        }
        rig.Port().Receive(ReadAnswer().left(20));
        rig.Advance(600);
        rig.Port().Receive(HexBytes("0A8302B133"));
        rig.Advance(600);
    };
    rig.Send(ReadRequest());
    rig.Advance(10000);
    // What arrives while the box is open is dropped: it neither resends nor opens a second box.
    EXPECT_EQ(rig.errors.size(), 1);
    // The first send and three resends make four; a fifth would mean that bytes fed in by the
    // handler set off another.
    EXPECT_EQ(rig.Port().Writes().size(), 4);
    EXPECT_TRUE(rig.TimersStopped());
    // The link still works afterwards.
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    rig.errors.clear();
    rig.onError = nullptr;
    rig.Send(ReadRequest());
    rig.Advance(100);
    EXPECT_EQ(rig.frames.last(), ReadAnswer());
    EXPECT_TRUE(rig.errors.isEmpty());
}

struct TDisposeCase {
    const char* name;
    // Picks the answer and with it the handler that disposes the link: onError when true, onFrame
    // when false.
    bool fromShowError;
};

void PrintTo(const TDisposeCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkDisposeInside : public testing::TestWithParam<TDisposeCase> {};

TEST_P(LinkDisposeInside, AReceiverLeavesNothingDangling) {
    TLinkRig rig;
    rig.Port().SetResponder([&](const QByteArray&) {
        return GetParam().fromShowError ? HexBytes("0A") : ReadAnswer();
    });
    rig.onFrame = [&](const TFrame&) { rig.link->Dispose(); };
    rig.onError = [&](const TException&) { rig.link->Dispose(); };
    rig.Send(ReadRequest());
    rig.Advance(3000);
    EXPECT_FALSE(rig.factory.PortAlive());
    EXPECT_EQ(rig.errors.size(), GetParam().fromShowError ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkDisposeInside,
                         testing::Values(TDisposeCase{"Callback", false},
                                         TDisposeCase{"ShowError", true}),
                         [](const testing::TestParamInfo<TDisposeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LinkReentryTest, AShowErrorThatThrowsStaysInsideTheLink) {
    TLinkRig rig;
    // No responder is set, so the request times out. An exception that got out of Advance would
    // fail the test.
    rig.onError = [](const TException&) { throw std::runtime_error("receiver failed"); };
    rig.Send(ReadRequest());
    rig.Advance(3000);
    EXPECT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.TimersStopped());
}

} // namespace
