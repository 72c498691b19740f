/*
 * Runs the serial link on a clock moved by Advance, against a scripted port, and pins when it
 * writes, resends, accepts and gives up. A frame goes from AddCmd through SendNextCmd, or straight
 * through WriteBytes, to the port; arriving bytes are gathered until 46 ms of silence, then handed
 * on or rejected. Without an accepted answer the last frame is resent up to three times, after 500
 * ms by default or at once on a rejection, and both causes share one count. Times are milliseconds
 * on the rig's clock, so changing either interval shifts many expected values.
 */
#include "tests/link/LinkRig.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Expected for silence after the last resend and for a port that cannot be made, opened or
// written. Failed reads carry a text of their own.
const QString NoConnection = QStringLiteral("Нет соединения");

// The fourth time-out, at 2000, finds the three resends spent and reports the error instead of
// writing again.
TEST(ComInterfaceTest, NeverAnsweringInstrumentIsGivenUpAfterThreeResends) {
    TLinkRig rig;
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->AddCmd(FrameOf(HexBytes("0A0600280003"
                                      "48B8")));
    rig.link->SendNextCmd();
    rig.Advance(5000);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 500, 1000, 1500}));
    EXPECT_EQ(rig.WrittenBytes(), QList<QByteArray>(4, ReadRequest()));
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{2000, NoConnection}}));
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
    // Giving up puts the count back to zero, so the resends spent here are not charged to the next
    // command.
    EXPECT_EQ(rig.link->effortsToReconnect, 0);
    EXPECT_TRUE(rig.TimersStopped());
    // The time-out keeps what waits in the queue.
    rig.link->SendNextCmd();
    EXPECT_EQ(rig.WrittenBytes().last(), HexBytes("0A0600280003"
                                                  "48B8"));
}

// The resend at 500 has used one of three, so only 1000 and 1500 remain and the error still comes
// at 2000. Had the direct write restarted the timer, the next resend would fall at 1200; had it
// cleared the count, a further resend would come at 2000.
TEST(ComInterfaceTest, AWriteDoesNotRestartARunningTimeoutNorResetTheCount) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(500); // resend 1 at 500
    rig.Advance(200);
    // At 700, straight to the port: the time-out keeps its rhythm.
    rig.link->WriteBytes(FrameOf(HexBytes("0A06002A0004"
                                          "A8BA")));
    rig.Advance(2000);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 500, 700, 1000, 1500}));
    // A resend repeats the last frame written, not the one that began the exchange, so the writes
    // at 1000 and 1500 carry the frame sent at 700.
    EXPECT_EQ(rig.WrittenBytes().mid(3), QList<QByteArray>(2, HexBytes("0A06002A0004"
                                                                       "A8BA")));
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{2000, NoConnection}}));
}

// The interval applies to each round, and the number of resends stays three: with 200 ms the error
// comes at 4 * 200 = 800.
TEST(ComInterfaceTest, ResponseTimeoutFollowsItsSetting) {
    TLinkRig rig;
    rig.link->SetResponseTimeOut(200);
    rig.Send(ReadRequest());
    rig.Advance(1000);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 200, 400, 600}));
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{800, NoConnection}}));
}

TEST(ComInterfaceTest, SettingTheSameTimeoutKeepsARunningTimeoutsRhythm) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(300);
    // A restart here, at 300, would move the first resend from 500 to 800.
    rig.link->SetResponseTimeOut(500);
    rig.Advance(300);
    // It is 600 now, and the running period began at 500. Restarting with 400 gives 600 + 400 =
    // 1000, the same moment the old rhythm would have given, so it is the write at 1400 instead of
    // 1500 that proves the change.
    rig.link->SetResponseTimeOut(400);
    rig.Advance(1500);
    // The same interval changes nothing; a new one restarts the timer from that moment.
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 500, 1000, 1400}));
}

// gaps holds one entry fewer than sizes, since gaps[i - 1] is the pause before burst i. The sums
// of sizes and frames must agree, because no byte may be lost.
struct TBurstCase {
    const char* name;
    QList<int> sizes;  // bytes of each burst
    QList<int> gaps;   // ms before each burst after the first
    QList<int> frames; // sizes of the frames handed on
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure message instead of the raw bytes of the struct.
void PrintTo(const TBurstCase& c, std::ostream* os) {
    *os << c.name;
}

class ComInterfaceBursts : public testing::TestWithParam<TBurstCase> {};

// Each burst restarts the silence timer. With pauses of 45 ms it never runs out between bursts, so
// 10, 20 and 21 bytes come out as one frame of 51. A pause of exactly 46 lets it fire before the
// next burst is received, which gives frames of 10 and 41.
TEST_P(ComInterfaceBursts, SilenceOf46msEndsAResponse) {
    const TBurstCase& c = GetParam();
    TLinkRig<TComInterface> rig; // no response check: every frame is handed on
    rig.Send(ReadRequest());
    rig.Advance(20);
    QByteArray sent;
    for (int i = 0; i < c.sizes.size(); ++i) {
        if (i > 0) {
            rig.Advance(c.gaps[i - 1]);
        }
        // A different fill byte for each burst, 0x40, 0x41 and so on, lets the comparison of seen
        // with sent catch bursts that are swapped or repeated, which the sizes alone could miss.
        const QByteArray burst(c.sizes[i], static_cast<char>(0x40 + i));
        sent += burst;
        rig.Port().Receive(burst);
    }
    rig.Advance(1000);
    QList<int> sizes;
    QByteArray seen;
    for (const QByteArray& frame : rig.frames) {
        sizes.append(static_cast<int>(frame.size()));
        seen += frame;
    }
    EXPECT_EQ(sizes, c.frames);
    EXPECT_EQ(seen, sent);
    EXPECT_TRUE(rig.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComInterfaceBursts,
    testing::Values(TBurstCase{"OneBurst", {51}, {}, {51}},
                    TBurstCase{"GapsJustUnder", {10, 20, 21}, {45, 45}, {51}},
                    TBurstCase{"GapOfExactly46", {10, 41}, {46}, {10, 41}},
                    TBurstCase{"LongGap", {5, 46}, {300}, {5, 46}},
                    TBurstCase{"ByteByByte", QList<int>(8, 1), QList<int>(7, 10), {8}}),
    [](const testing::TestParamInfo<TBurstCase>& info) { return std::string(info.param.name); });

// The sizes lie on both sides of what one byte can count: an 8-bit counter would turn 256 into 0
// and 300 into 44. TFrame::Capacity tries the upper limit.
TEST(ComInterfaceTest, TheReceiveCountHoldsAWholeFrameWithoutWrapping) {
    TLinkRig<TComInterface> rig;
    for (const int size : {255, 256, 300, TFrame::Capacity}) {
        SCOPED_TRACE(size);
        rig.frames.clear();
        rig.Send(ReadRequest());
        QByteArray waiting;
        for (int i = 0; i < size; ++i) {
            // Steps of 7 pass through all 256 byte values before repeating, so a short run that is
            // dropped or copied twice shows up in the comparison.
            waiting.append(static_cast<char>(i * 7));
        }
        rig.Port().Receive(waiting);
        // The count is up to date as soon as the bytes arrive, before silence has ended the frame.
        EXPECT_EQ(rig.link->bytesRecieved, size);
        rig.Advance(46);
        EXPECT_EQ(rig.frames, QList<QByteArray>{waiting});
        EXPECT_TRUE(rig.Port().Input().isEmpty()); // nothing left behind in the driver
        rig.Advance(100);
    }
}

// The 30 bytes at 20 start the silence timer. The write at 40 does not touch it, so it fires at 20
// + 46 = 66.
TEST(ComInterfaceTest, AWriteDuringAResponseDiscardsWhatArrived) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(20);
    rig.Port().Receive(ReadAnswer().left(30));
    rig.Advance(20);
    rig.link->WriteBytes(FrameOf(HexBytes("0A06002C0003"
                                          "0979")));
    // The write clears the driver's input, and the count has to fall with it. A stale 30 would
    // describe bytes that are no longer there.
    EXPECT_EQ(rig.link->bytesRecieved, 0);
    EXPECT_TRUE(rig.Port().Input().isEmpty());
    // The silence tick still comes and finds an empty response: rejected, the new frame resent.
    rig.Advance(26);
    EXPECT_TRUE(rig.frames.isEmpty());
    // The write at 66 comes from the rejection; a resend by time-out would not be due before 500.
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 40, 66}));
    EXPECT_EQ(rig.WrittenBytes().last(), HexBytes("0A06002C0003"
                                                  "0979"));
}

struct TRateCase {
    QString text;
    int baud;
};

void PrintTo(const TRateCase& c, std::ostream* os) {
    *os << c.text.toStdString();
}

class ComInterfaceRates : public testing::TestWithParam<TRateCase> {};

// Setting 115200 and then 9600 gives each row the same starting rate. Text that does not match
// exactly, such as 9600 with a trailing space, is ignored without an error and leaves 9600 in
// place; the 115200 row proves that a match does change it.
TEST_P(ComInterfaceRates, OnlyTheTwoExactTextsChangeTheRate) {
    TLinkRig rig;
    rig.link->ClosePort();
    rig.link->SetRate(QStringLiteral("115200"));
    rig.link->SetRate(QStringLiteral("9600"));
    rig.link->SetRate(GetParam().text);
    EXPECT_EQ(rig.Port().BaudRate(), GetParam().baud);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComInterfaceRates,
                         testing::Values(TRateCase{"115200", 115200}, TRateCase{"9600", 9600},
                                         TRateCase{"19200", 9600}, TRateCase{"9600 ", 9600},
                                         TRateCase{" 115200", 9600}, TRateCase{"", 9600},
                                         TRateCase{"115200\n", 9600}, TRateCase{"9600.0", 9600}));

TEST(ComInterfaceTest, TheQueueIsDrainedOnlyBySendNextCmdOneFrameACall) {
    TLinkRig rig;
    rig.link->SendNextCmd(); // empty queue: nothing
    EXPECT_TRUE(rig.Port().Writes().isEmpty());
    EXPECT_TRUE(rig.TimersStopped());
    const QList<QByteArray> frames{HexBytes("0A0600280003"
                                            "48B8"),
                                   HexBytes("0A06002A0004"
                                            "A8BA"),
                                   ReadRequest()};
    for (const QByteArray& frame : frames) {
        rig.link->AddCmd(FrameOf(frame));
    }
    // Queueing alone writes nothing; the caller decides when the first frame leaves.
    EXPECT_TRUE(rig.Port().Writes().isEmpty());
    // Each call once the previous frame has had its answer: a write's echo, the read's answer.
    rig.Port().SetResponder(
        [](const QByteArray& request) { return request == ReadRequest() ? ReadAnswer() : request; },
        10);
    for (int i = 0; i < 3; ++i) {
        rig.link->SendNextCmd();
        EXPECT_EQ(rig.Port().Writes().size(), i + 1);
        EXPECT_EQ(BytesOf(*rig.link->GetLastCmd()), frames[i]);
        // An answer needs 10 ms to arrive and 46 ms of silence, so 100 ms ends the exchange before
        // the next send and well before the 500 ms time-out.
        rig.Advance(100);
    }
    EXPECT_EQ(rig.WrittenBytes(), frames);
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
    // Each write clears both directions, in one call, before it writes.
    EXPECT_EQ(rig.Port().Calls().mid(rig.Port().Calls().size() - 3, 2),
              (QStringList{"ClearBuffer in out", "Write 8"}));
}

// Closing ends the exchange without a message. The command sent at 0 would have reported an error
// at 2000 had its timer survived, so 3000 ms of quiet shows that it did not.
TEST(ComInterfaceTest, ClosePortDiscardsTheQueue) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->ClosePort();
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
    EXPECT_TRUE(rig.TimersStopped());
    EXPECT_FALSE(rig.Port().Connected());
    rig.link->ClosePort(); // closing a closed port does nothing
    rig.Advance(3000);
    EXPECT_TRUE(rig.errors.isEmpty());
}

// Errors a receiver can raise, and the text the user is then shown.
struct TThrowCase {
    const char* name;
    // Gets the number of the current call, counted from 1, so a message can show which of the four
    // errors reached the user.
    std::function<void(int call)> raise;
    QString shown;
};

void PrintTo(const TThrowCase& c, std::ostream* os) {
    *os << c.name;
}

class ComInterfaceCallbackErrors : public testing::TestWithParam<TThrowCase> {};

// An error thrown by the receiver is treated like a rejected response. The answer lands after 30
// ms and is handed on after 46 more, so the throws come at 76, 152, 228 and 304. The first three
// lead to a resend and the fourth is shown, which is why the numbered message is expected to end
// in 4.
TEST_P(ComInterfaceCallbackErrors, TakeTheResendPathThenReachShowError) {
    TLinkRig rig;
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 30);
    int calls = 0;
    rig.onFrame = [&](const TFrame&) { GetParam().raise(++calls); };
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->SendNextCmd();
    rig.Advance(2000);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 76, 152, 228}));
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{304, GetParam().shown}}));
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
    // Giving up after a rejection empties the queue, whereas giving up on silence keeps it. The
    // second AddCmd above makes the difference visible.
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
    EXPECT_EQ(rig.link->effortsToReconnect, 0);
    EXPECT_TRUE(rig.TimersStopped());
}

// A TException and a standard exception pass on their own message. A thrown int has none, so a
// fixed text stands in for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComInterfaceCallbackErrors,
    testing::Values(
        TThrowCase{"OwnError",
                   [](int call) { throw TException(QStringLiteral("Сбой %1").arg(call)); },
                   QStringLiteral("Сбой 4")},
        TThrowCase{"LibraryError",
                   [](int) { throw std::overflow_error("Floating point overflow"); },
                   QStringLiteral("Floating point overflow")},
        TThrowCase{"NotAnException", [](int) { throw 42; }, QStringLiteral("Неизвестная ошибка.")}),
    [](const testing::TestParamInfo<TThrowCase>& info) { return std::string(info.param.name); });

// The answer arrives at 1100, between the resend at 1000 and the time-out due at 1500, and is
// accepted at 1146. Without the reset, the next command would start with two resends already
// spent.
TEST(ComInterfaceTest, AnAcceptedResponseResetsTheCount) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(1100); // two resends
    EXPECT_EQ(rig.link->effortsToReconnect, 2);
    rig.Port().Receive(ReadAnswer());
    rig.Advance(46);
    EXPECT_EQ(rig.frames, QList<QByteArray>{ReadAnswer()});
    EXPECT_EQ(rig.link->effortsToReconnect, 0);
    EXPECT_TRUE(rig.TimersStopped());
}

TEST(ComInterfaceTest, AfterGivingUpBytesAreReadAndDroppedAndNoTimerStarts) {
    TLinkRig rig;
    // A lone byte is rejected 10 + 46 = 56 ms after each write, so the link gives up at 4 * 56 =
    // 224, well within the 1000 ms below.
    rig.Port().SetResponder([](const QByteArray&) { return HexBytes("0A"); }, 10);
    rig.Send(ReadRequest());
    rig.Advance(1000);
    ASSERT_EQ(rig.link->State(), TLinkState::GivenUp);
    ASSERT_EQ(rig.errors.size(), 1);
    rig.Port().SetResponder(nullptr);
    rig.Port().ClearCalls();
    const int writes = static_cast<int>(rig.Port().Writes().size());
    rig.Port().Receive(HexBytes("0A03"));
    EXPECT_TRUE(rig.TimersStopped());
    EXPECT_TRUE(rig.Port().Input().isEmpty());
    // Once the link has given up, bytes are taken out on arrival, with no wait for silence.
    // ClearCalls above leaves this read as the only call listed.
    EXPECT_EQ(rig.Port().Calls(), QStringList{"Read 2"});
    rig.Advance(5000);
    EXPECT_EQ(rig.Port().Writes().size(), writes);
    EXPECT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
}

// A failing port operation on connect, and whether the port may stay open.
struct TInitCase {
    const char* name;
    TPortOp op;
    // Passed to Fail as its third argument. With either value InitPort has to raise a TException
    // with the same text.
    bool foreign;
};

void PrintTo(const TInitCase& c, std::ostream* os) {
    *os << c.name;
}

class ComInterfaceInitFailures : public testing::TestWithParam<TInitCase> {};

TEST_P(ComInterfaceInitFailures, RaiseNoConnectionWithTimersStopped) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Port().Receive(HexBytes("0A03"));
    // A timer must be running before the attempt, or finding them stopped afterwards would prove
    // nothing.
    ASSERT_FALSE(rig.TimersStopped());
    rig.Port().Fail(GetParam().op, 1, GetParam().foreign);
    // The failure is thrown to the caller and not sent to the error callback, so errors must still
    // be empty after 3000 ms.
    try {
        TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB1"), QStringLiteral("115200"));
        FAIL() << "InitPort did not raise";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), NoConnection);
    }
    EXPECT_TRUE(rig.TimersStopped());
    // Only a failed Open pins the port as closed; for the other steps the test does not fix its
    // state.
    if (GetParam().op == TPortOp::Open) {
        EXPECT_FALSE(rig.Port().Connected());
    }
    rig.Advance(3000);
    EXPECT_TRUE(rig.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ComInterfaceInitFailures,
                         testing::Values(TInitCase{"Close", TPortOp::Close, false},
                                         TInitCase{"SetPort", TPortOp::SetPort, false},
                                         TInitCase{"SetRate", TPortOp::SetBaudRate, false},
                                         TInitCase{"Open", TPortOp::Open, false},
                                         TInitCase{"OpenForeign", TPortOp::Open, true}),
                         [](const testing::TestParamInfo<TInitCase>& info) {
                             return std::string(info.param.name);
                         });

// A refused change must leave the old name in place, so that the name still matches the open port.
TEST(ComInterfaceTest, SetPortWhileOpenRaises) {
    TLinkRig rig;
    EXPECT_THROW(rig.link->SetPort(QStringLiteral("ttyS0")), TException);
    EXPECT_EQ(rig.Port().Port(), QStringLiteral("ttyUSB0"));
}

struct TWriteCase {
    const char* name;
    // Runs after the command is queued and before it is sent, so the fault meets the write itself.
    std::function<void(TScriptedPort&)> spoil;
};

void PrintTo(const TWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ComInterfaceWriteFailures : public testing::TestWithParam<TWriteCase> {};

// A failed write is not resent: the error comes at 7, the moment of sending. Starting at 7 instead
// of 0 shows that the time recorded is really that of the send.
TEST_P(ComInterfaceWriteFailures, StopTheTimersAndShowNoConnection) {
    TLinkRig rig;
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.Advance(7);
    GetParam().spoil(rig.Port());
    rig.link->SendNextCmd();
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{7, NoConnection}}));
    EXPECT_TRUE(rig.TimersStopped());
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
    rig.Advance(3000);
    EXPECT_EQ(rig.errors.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComInterfaceWriteFailures,
    testing::Values(
        TWriteCase{"Closed", [](TScriptedPort& port) { port.Close(); }},
        TWriteCase{"Vanished", [](TScriptedPort& port) { port.Vanish(); }},
        TWriteCase{"ClearFails", [](TScriptedPort& port) { port.Fail(TPortOp::Clear, 1); }},
        TWriteCase{"WriteFails", [](TScriptedPort& port) { port.Fail(TPortOp::Write, 1); }},
        TWriteCase{"WriteFailsForeign",
                   [](TScriptedPort& port) { port.Fail(TPortOp::Write, 1, true); }}),
    [](const testing::TestParamInfo<TWriteCase>& info) { return std::string(info.param.name); });

// The loss at 100 is not reported while the link merely waits. The failed resend at 500 then ends
// the exchange at once, without using up the count, which would have lasted until 2000.
TEST(ComInterfaceTest, AnAdapterUnpluggedMidExchangeEndsInNoConnection) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(100);
    rig.Port().Vanish();
    rig.Advance(2000);
    // The resend at the time-out fails to write.
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{500, NoConnection}}));
    EXPECT_TRUE(rig.TimersStopped());
}

// Unlike a failed write, a failed read takes the resend path. The four failures cover the answers
// to the first write and to its three resends.
TEST(ComInterfaceTest, FailedReadsAreResentThenShownWithTheirOwnText) {
    TLinkRig rig;
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    rig.Port().Fail(TPortOp::Read, 4);
    rig.Send(ReadRequest());
    rig.Advance(1000);
    EXPECT_EQ(rig.Port().Writes().size(), 4);
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_EQ(rig.errors[0].text, QStringLiteral("Ошибка чтения из порта"));
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
}

struct TLineCase {
    TComErrors errors;
    QString text;
};

void PrintTo(const TLineCase& c, std::ostream* os) {
    *os << c.text.toStdString();
}

class ComInterfaceLineErrors : public testing::TestWithParam<TLineCase> {};

// When several errors come together, the choice follows a fixed order, the one in which the
// single-error rows below run from ceBreak to ceTxFull, and not the order in the set. Of ceFrame,
// ceOverrun and ceBreak, ceOverrun stands last and wins.
TEST_P(ComInterfaceLineErrors, ChooseTheLastTextInTableOrderAndNothingElse) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    TTraceCapture trace;
    rig.Port().RaiseLineError(GetParam().errors);
    EXPECT_EQ(trace.Lines(QStringLiteral("varnel.link")),
              QStringList{QStringLiteral("line error: ") + GetParam().text});
    EXPECT_TRUE(rig.errors.isEmpty());
    // A line error is only traced. It must not stop the time-out, which still brings the resend at
    // 500.
    EXPECT_TRUE(rig.link->responseTimeoutTimer->Enabled());
    rig.Advance(500);
    EXPECT_EQ(rig.Port().Writes().size(), 2); // the exchange goes on
}

using E = TComError;
INSTANTIATE_TEST_SUITE_P(
    Cases, ComInterfaceLineErrors,
    testing::Values(
        TLineCase{{E::ceBreak}, "Обнаружено состояние разрыва связи"},
        TLineCase{{E::ceFrame}, "Ошибка формата кадра"},
        TLineCase{{E::ceIO}, "Ошибка ввода-вывода"},
        TLineCase{{E::ceMode}, "Запрошенный режим не поддерживается"},
        TLineCase{{E::ceOverrun}, "Переполнение аппаратного буфера"},
        TLineCase{{E::ceRxOver}, "Переполнение приемного буфера драйвера порта"},
        TLineCase{{E::ceRxParity}, "Ошибка четности"},
        TLineCase{{E::ceTxFull}, "Переполнение буфера передачи драйвера порта"},
        TLineCase{{E::ceTxFull, E::ceBreak}, "Переполнение буфера передачи драйвера порта"},
        TLineCase{{E::ceFrame, E::ceOverrun, E::ceBreak}, "Переполнение аппаратного буфера"},
        TLineCase{{E::ceRxParity, E::ceIO}, "Ошибка четности"}));

// Sorting ignores case but compares digits as characters, so com10 falls between COM1 and COM2. A
// successful call replaces what the list held before.
TEST(ComInterfaceTest, GetAvailablePortsSortsAndKeepsTheListOnFailure) {
    TLinkRig rig;
    rig.Port().SetPortList({"ttyUSB1", "COM2", "com10", "ttyS0", "COM1"});
    QStringList ports{"old"};
    rig.link->GetAvailablePorts(ports);
    EXPECT_EQ(ports, (QStringList{"COM1", "com10", "COM2", "ttyS0", "ttyUSB1"}));
    rig.Send(ReadRequest());
    // A failed enumeration raises nothing to the caller, but it does stop the timers that Send
    // started.
    rig.Port().Fail(TPortOp::Enum, 1);
    rig.link->GetAvailablePorts(ports);
    EXPECT_EQ(ports, (QStringList{"COM1", "com10", "COM2", "ttyS0", "ttyUSB1"}));
    EXPECT_TRUE(rig.TimersStopped());
}

// The constructor itself throws, so the caller never holds a link that lacks a port.
TEST(ComInterfaceTest, APortThatCannotBeMadeIsNoConnection) {
    TVirtualComponentFactory factory;
    TCallBackObject callbacks;
    factory.FailCreateSerialPort(1);
    try {
        TDeviceInterface link(factory, &callbacks);
        FAIL() << "the link was made without a port";
    } catch (const TException& error) {
        EXPECT_EQ(error.Message(), NoConnection);
    }
}

TEST(ComInterfaceTest, AResendWritesTheSameFrameAndANewWriteReplacesIt) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    const TFrame* first = rig.link->GetLastCmd();
    rig.Advance(500);
    // The address is compared, not just the bytes: a resend reuses the stored frame.
    EXPECT_EQ(rig.link->GetLastCmd(), first);
    // The pointer in first is not used after this write, because the stored frame is replaced.
    // Only the content of the new one is pinned.
    rig.link->WriteBytes(FrameOf(HexBytes("0A0600280003"
                                          "48B8")));
    EXPECT_NE(rig.link->GetLastCmd(), nullptr);
    EXPECT_EQ(BytesOf(*rig.link->GetLastCmd()), HexBytes("0A0600280003"
                                                         "48B8"));
}

// Dispose is called in mid-exchange, with bytes received and a command queued, so that timers,
// buffer and queue each have something to give up.
TEST(ComInterfaceTest, DisposeReleasesTimersAndPortAndLeavesALinkThatFailsSafely) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Port().Receive(HexBytes("0A03"));
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->Dispose();
    EXPECT_FALSE(rig.factory.PortAlive());
    for (int i = 0; i < rig.factory.TimerCount(); ++i) {
        EXPECT_EQ(rig.factory.Timer(i), nullptr) << i;
    }
    EXPECT_EQ(rig.link->ReadBuf, nullptr);
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
    EXPECT_THROW(rig.link->OpenPort(), TException);
    // On a disposed link a send reports through the error callback at once, while OpenPort throws.
    rig.Send(ReadRequest());
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{0, NoConnection}}));
    // Lets time run on, so that a tick which outlived Dispose would get its chance to fire.
    rig.Advance(3000);
}

} // namespace
