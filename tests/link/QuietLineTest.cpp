#include "tests/link/LinkRig.h"

#include <gtest/gtest.h>

// The link on a line that misbehaves: it stays silent once it has given up, and it never puts a
// frame over the instrument's answer nor closer than 3.5 characters to the last byte.
namespace {

const QString NoConnection = QStringLiteral("Нет соединения");

// What the window does on each poll tick.
void Poll(TLinkRig<>& rig) {
    auto read = FrameOf(ReadRequest());
    if (!rig.link->IsCmdWaiting(*read)) {
        rig.link->AddCmd(std::move(read));
    }
    rig.link->SendNextCmd();
}

// Answers from the `first`-th write on (counting from 1), in one piece 10 ms later.
void AnswerFrom(TLinkRig<>& rig, int first) {
    auto count = std::make_shared<int>(0);
    rig.Port().SetResponder(
        [count, first](const QByteArray& request) {
            if (++*count < first) {
                return QByteArray();
            }
            return request.at(1) == 3 ? ReadAnswer() : request;
        },
        10);
}

qint64 ShortestWriteGap(TLinkRig<>& rig) {
    const QList<qint64> times = rig.WriteTimes();
    qint64 shortest = 1'000'000;
    for (qsizetype i = 1; i < times.size(); ++i) {
        shortest = std::min(shortest, times[i] - times[i - 1]);
    }
    return shortest;
}

TEST(QuietLineTest, LatePiecesAfterAGiveUpAreDroppedAndANewConnectWorks) {
    TLinkRig rig;
    // Every answer in pieces of 8 bytes, 60 ms apart: more than the silence that ends a response.
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10, 8, 60);
    rig.Send(ReadRequest());
    rig.Advance(400);
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_EQ(rig.errors[0].text, QStringLiteral("Неизвестная ошибка."));
    const qsizetype writes = rig.Port().Writes().size();
    EXPECT_EQ(writes, 4);
    EXPECT_TRUE(rig.TimersStopped());
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);

    // Pieces of the four answers still arrive for a while; they open no box and start nothing.
    rig.Port().ClearCalls();
    for (int ms = 0; ms < 5000; ++ms) {
        rig.Advance(1);
        ASSERT_TRUE(rig.TimersStopped()) << rig.Now();
    }
    EXPECT_TRUE(rig.Port().Calls().join(' ').contains(QStringLiteral("Read")));
    EXPECT_TRUE(rig.Port().Input().isEmpty());
    EXPECT_FALSE(rig.link->lineGapTimer->Enabled());
    EXPECT_EQ(rig.Port().Writes().size(), writes);
    EXPECT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.frames.isEmpty());

    // "Подкл." on a sound line.
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB0"), QStringLiteral("9600"));
    EXPECT_EQ(rig.link->State(), TLinkState::Idle);
    rig.Send(ReadRequest());
    rig.Advance(100);
    EXPECT_EQ(rig.frames, QList<QByteArray>{ReadAnswer()});
    EXPECT_EQ(rig.errors.size(), 1);
}

// However the last exchange was given up on, a new connect starts from the same state: bytes
// that arrive before its first write are framed the same way and, answering nothing asked,
// dropped; the first write is answered as ever.
class QuietLineAfterAnyGiveUp : public testing::TestWithParam<const char*> {};

TEST_P(QuietLineAfterAnyGiveUp, ANewConnectFramesStrayBytesAlike) {
    TLinkRig rig;
    const std::string failure = GetParam();
    if (failure == "Rejected") {
        rig.Port().SetResponder([](const QByteArray&) { return HexBytes("0A"); }, 10);
    } else if (failure == "WriteFails") {
        rig.Port().Fail(TPortOp::Write, 1);
    }
    rig.Send(ReadRequest());
    rig.Advance(3000);
    ASSERT_EQ(rig.errors.size(), 1);
    ASSERT_EQ(rig.link->State(), TLinkState::GivenUp);

    rig.Port().SetResponder(nullptr);
    TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB0"), QStringLiteral("9600"));
    EXPECT_EQ(rig.link->State(), TLinkState::Idle);
    rig.Port().Receive(ReadAnswer());
    EXPECT_EQ(rig.link->State(), TLinkState::Receiving);
    rig.Advance(46);
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.link->State(), TLinkState::Idle);
    EXPECT_TRUE(rig.TimersStopped());
    EXPECT_EQ(rig.errors.size(), 1);
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    rig.Send(ReadRequest());
    rig.Advance(56);
    EXPECT_EQ(rig.frames, QList<QByteArray>{ReadAnswer()});
    EXPECT_TRUE(rig.TimersStopped());
}

INSTANTIATE_TEST_SUITE_P(Failures, QuietLineAfterAnyGiveUp,
                         testing::Values("Timeout", "Rejected", "WriteFails"));

TEST(QuietLineTest, AnAnswerLaterThanTheLastResendIsDroppedNotTakenAsAResponse) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(2000);
    ASSERT_EQ(rig.errors, (QList<TSeenError>{{2000, NoConnection}}));
    rig.Advance(300);
    rig.Port().Receive(ReadAnswer());
    rig.Advance(5000);
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.Port().Writes().size(), 4);
    EXPECT_EQ(rig.errors.size(), 1);
    EXPECT_TRUE(rig.TimersStopped());
}

// A storm of failures from the port, each of which once made a box of its own.
struct TStormCase {
    const char* name;
    std::function<void(TLinkRig<>&)> spoil;
    std::function<void(TLinkRig<>&)> rain;
    QString shown;
};

void PrintTo(const TStormCase& c, std::ostream* os) {
    *os << c.name;
}

class QuietLineStorms : public testing::TestWithParam<TStormCase> {};

TEST_P(QuietLineStorms, EndInOneBox) {
    TLinkRig rig;
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    GetParam().spoil(rig);
    rig.Send(ReadRequest());
    for (int i = 0; i < 200; ++i) {
        GetParam().rain(rig);
        rig.Advance(60);
    }
    EXPECT_EQ(rig.errors.size(), 1);
    ASSERT_FALSE(rig.errors.isEmpty());
    EXPECT_EQ(rig.errors[0].text, GetParam().shown);
    EXPECT_LE(rig.Port().Writes().size(), 4);
    EXPECT_TRUE(rig.TimersStopped());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietLineStorms,
    testing::Values(TStormCase{"ReadFails", [](TLinkRig<>& rig) { rig.Port().Fail(TPortOp::Read); },
                               [](TLinkRig<>& rig) { rig.Port().Receive(HexBytes("0A03")); },
                               QStringLiteral("Ошибка чтения из порта")},
                    TStormCase{"AdapterGone",
                               [](TLinkRig<>& rig) {
                                   rig.Port().SetResponder(nullptr);
                                   rig.Port().Vanish();
                               },
                               [](TLinkRig<>& rig) {
                                   rig.Port().RaiseLineError({TComError::ceIO});
                                   rig.Port().RaiseRxChar(7);
                               },
                               NoConnection},
                    // Counts of bytes that never come, while the answer is awaited.
                    TStormCase{"ReadsOfNothing",
                               [](TLinkRig<>& rig) { rig.Port().SetResponder(nullptr); },
                               [](TLinkRig<>& rig) { rig.Port().RaiseRxChar(300); },
                               QStringLiteral("Неизвестная ошибка.")}),
    [](const testing::TestParamInfo<TStormCase>& info) { return std::string(info.param.name); });

// A poll tick at 1000 + offset meets the second resend, made at 1000; the third write is answered.
class QuietLineTickMeetsResend : public testing::TestWithParam<int> {};

TEST_P(QuietLineTickMeetsResend, TheTicksReadWaitsForTheAnswer) {
    TLinkRig rig;
    AnswerFrom(rig, 3);
    Poll(rig);
    rig.factory.Clock().Schedule(1000 + GetParam(), [&rig] { Poll(rig); });
    rig.Advance(3000);
    // Resends at 500 and 1000; the answer ends the exchange at 1056 and the tick's read follows.
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 500, 1000, 1056}));
    EXPECT_EQ(rig.frames.size(), 2);
    EXPECT_TRUE(rig.errors.isEmpty());
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Offsets, QuietLineTickMeetsResend, testing::Values(-1, 0, 1, 3, 20));

TEST(QuietLineTest, TicksDuringALongExchangeLeaveOneReadWaiting) {
    TLinkRig rig;
    AnswerFrom(rig, 4);
    Poll(rig);
    for (int at : {300, 700, 1200, 1500}) {
        rig.factory.Clock().Schedule(at, [&rig] { Poll(rig); });
    }
    rig.Advance(1900);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 500, 1000, 1500, 1556}));
    EXPECT_EQ(rig.WrittenBytes(), QList<QByteArray>(5, ReadRequest()));
    EXPECT_EQ(rig.frames.size(), 2);
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
    EXPECT_TRUE(rig.errors.isEmpty());
}

TEST(QuietLineTest, ARangeWriteStillGoesAheadOfTheWaitingReadAndItsEchoSendsTheRead) {
    TLinkRig rig;
    const QByteArray write = HexBytes("0A06002A0004"
                                      "A8BA");
    AnswerFrom(rig, 2);
    rig.onFrame = [&rig](const TFrame& frame) {
        if (frame.data[1] == 6) {
            rig.link->SendNextCmd();
        }
    };
    // The read at 0 goes unanswered and is resent at 500; a range click at 200 and a tick at
    // 400 wait for the resend's answer, taken at 556.
    Poll(rig);
    rig.factory.Clock().Schedule(200, [&rig, write] { rig.link->AddCmd(FrameOf(write)); });
    rig.factory.Clock().Schedule(400, [&rig] { Poll(rig); });
    rig.Advance(1000);
    EXPECT_EQ(rig.WrittenBytes(),
              (QList<QByteArray>{ReadRequest(), ReadRequest(), write, ReadRequest()}));
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 500, 556, 612}));
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
}

struct TGapCase {
    const char* name;
    QString rate;
    // Bytes the instrument sent last (0: the link wrote last), then the owner asks at once.
    int received;
    qint64 written; // when the frame asked for goes out
};

void PrintTo(const TGapCase& c, std::ostream* os) {
    *os << c.name;
}

class QuietLineGaps : public testing::TestWithParam<TGapCase> {};

// 3.5 characters of 11 bits after the last byte: 4.01 ms at 9600 baud, taken up to the
// timer's whole 5 ms; 1.75 ms above 19200 baud, taken up to 2 ms. After a write, the frame's
// own bytes are still leaving the driver: 8 bytes at 9600 baud are 9.2 ms more.
TEST_P(QuietLineGaps, NoFrameSoonerThanThreeAndAHalfCharactersAfterTheLastByte) {
    const TGapCase& c = GetParam();
    TLinkRig rig;
    TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB0"), c.rate);
    rig.Advance(100);
    const qint64 start = rig.Now();
    if (c.received > 0) {
        rig.Port().Receive(QByteArray(c.received, '\x0A'));
    } else {
        rig.link->WriteBytes(FrameOf(ReadRequest()));
    }
    const qsizetype before = rig.Port().Writes().size();
    // The user presses "Подкл." at that very moment: the exchange is abandoned, the line is not.
    TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB0"), c.rate);
    rig.Send(ReadRequest());
    rig.Advance(static_cast<int>(c.written) - 1);
    EXPECT_EQ(rig.Port().Writes().size(), before);
    rig.Advance(1);
    ASSERT_EQ(rig.Port().Writes().size(), before + 1);
    EXPECT_EQ(rig.WriteTimes().last() - start, c.written);
    EXPECT_TRUE(rig.link->responseTimeoutTimer->Enabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietLineGaps,
                         testing::Values(TGapCase{"AfterReceived9600", "9600", 1, 5},
                                         TGapCase{"AfterReceived115200", "115200", 1, 2},
                                         TGapCase{"AfterWritten9600", "9600", 0, 14},
                                         TGapCase{"AfterWritten115200", "115200", 0, 3}),
                         [](const testing::TestParamInfo<TGapCase>& info) {
                             return std::string(info.param.name);
                         });

// The quiet time is a deadline, not a timer restarted at every byte: bytes alone wake nothing,
// and bytes that come while a write waits push it back to 3.5 characters after the last of them.
TEST(QuietLineTest, BytesWhileAWriteWaitsPushItBackAndBytesAloneWakeNothing) {
    TLinkRig rig;
    TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB0"), QStringLiteral("9600"));
    rig.Advance(100);
    const qint64 start = rig.Now();
    rig.Port().Receive(QByteArray(1, '\x0A'));
    EXPECT_FALSE(rig.link->lineGapTimer->Enabled());
    TPortInitializer(*rig.link).InitPort(QStringLiteral("ttyUSB0"), QStringLiteral("9600"));
    const qsizetype before = rig.Port().Writes().size();
    rig.Send(ReadRequest());
    EXPECT_EQ(rig.link->State(), TLinkState::WriteHeld);
    rig.Advance(3);
    rig.Port().Receive(QByteArray(1, '\x0A'));
    rig.Advance(4);
    EXPECT_EQ(rig.Port().Writes().size(), before);
    rig.Advance(1);
    ASSERT_EQ(rig.Port().Writes().size(), before + 1);
    EXPECT_EQ(rig.WriteTimes().last() - start, 8);
}

TEST(QuietLineTest, ASoundLineKeepsItsTimingAndTheGapNeverDelaysIt) {
    TLinkRig rig;
    AnswerFrom(rig, 1);
    rig.onFrame = [&rig](const TFrame& frame) {
        if (frame.data[1] == 6) {
            rig.link->SendNextCmd();
        }
    };
    rig.link->AddCmd(FrameOf(HexBytes("0A0600280003"
                                      "48B8")));
    rig.link->SendNextCmd();
    for (int tick = 1; tick <= 5; ++tick) {
        rig.factory.Clock().Schedule(56 + 1000 * tick, [&rig] { Poll(rig); });
    }
    rig.Advance(6000);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 1056, 2056, 3056, 4056, 5056}));
    EXPECT_EQ(rig.frameTimes, (QList<qint64>{56, 1112, 2112, 3112, 4112, 5112}));
    EXPECT_GE(ShortestWriteGap(rig), 1000);
    EXPECT_TRUE(rig.errors.isEmpty());
}

} // namespace
