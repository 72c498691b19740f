#include "tests/link/LinkRig.h"

#include <gtest/gtest.h>

// Lines that lie: bytes that never fall silent, and frames whose CRC is right but that answer
// something else than what was asked. On virtual time, so every resend and give-up has its time.
namespace {

const QString Unknown = QStringLiteral("Неизвестная ошибка.");

QByteArray DisplayRequest() {
    return SealBitwise(HexBytes("0A0600280003"));
}

// A read answer of 46 declared data bytes carrying `dataBytes` of them, CRC made right.
QByteArray ReadAnswerCarrying(int dataBytes, int byteCount = 46) {
    QByteArray body = HexBytes("0A03");
    body.append(static_cast<char>(byteCount));
    for (int i = 0; i < dataBytes; ++i) {
        body.append(static_cast<char>(0x41 + i % 7));
    }
    return SealBitwise(body);
}

// From `from` ms after now until `until`, `piece` bytes every `everyMs` of virtual time:
// no gap ever long enough for a silence of 3.5 characters at 9600 baud (4 ms).
void Chatter(TLinkRig<>& rig, int from, int piece, int everyMs, int until) {
    for (int at = from; at < until; at += everyMs) {
        rig.factory.Clock().Schedule(
            at, [&rig, piece] { rig.Port().Receive(QByteArray(piece, static_cast<char>(0xA5))); });
    }
}

struct TStreamCase {
    const char* name;
    int piece;
    int everyMs;
    // When the one box comes, and what it says.
    qint64 givenUpAt;
    QString shown;
};

void PrintTo(const TStreamCase& c, std::ostream* os) {
    *os << c.name;
}

class EndlessLine : public testing::TestWithParam<TStreamCase> {};

// The answer never ends: a frame's worth of bytes without a silence fails the exchange, each
// resend waits for a quiet line that never comes, and the link gives up once. The bytes go on
// for a minute after it; none of them piles up anywhere.
TEST_P(EndlessLine, IsGivenUpOnceWithMemoryFlat) {
    const TStreamCase& c = GetParam();
    TLinkRig rig;
    rig.Send(ReadRequest());
    Chatter(rig, 10, c.piece, c.everyMs, 60000);
    int mostWaiting = 0;
    for (int ms = 0; ms < 60000; ++ms) {
        rig.Advance(1);
        mostWaiting = std::max(mostWaiting, static_cast<int>(rig.Port().Input().size()));
        ASSERT_LE(rig.link->bytesRecieved, TFrame::Capacity);
    }
    // What waits in the port never passes a frame and the piece that overflowed it.
    EXPECT_LE(mostWaiting, TFrame::Capacity + c.piece);
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{c.givenUpAt, c.shown}}));
    // The resends were held for the quiet a half-duplex line needs, and never went out over
    // the stream.
    EXPECT_EQ(rig.WriteTimes(), QList<qint64>{0});
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
    EXPECT_TRUE(rig.TimersStopped());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EndlessLine,
    testing::Values(
        // Each of the four tries ends on its overflow: the first passes 1030 bytes at
        // 10 + 51 * 2 = 112 ms, each held resend after it 52 pieces later.
        TStreamCase{"Flood", 20, 2, 112 + 3 * 104, Unknown},
        // A pseudo-terminal's speed: a piece bigger than a frame fails at once.
        TStreamCase{"PieceBeyondAFrame", 4096, 3, 10 + 3 * 3, Unknown},
        // A byte a millisecond, slower than a frame per response time-out: the same four
        // overflows, the first at 10 + 1030 ms, each held resend 1031 bytes later. No time-out
        // runs while a resend is held for the quiet, so the user reads the same words at any rate.
        TStreamCase{"Trickle", 1, 1, 1040 + 3 * 1031, Unknown}),
    [](const testing::TestParamInfo<TStreamCase>& info) { return std::string(info.param.name); });

// A stream that starts between polls, when nothing is owed: the next request is held for the
// quiet, the held bytes count as a frame would, and the link gives up as on an answer too long.
TEST(HostileLineTest, AStreamBetweenPollsEndsTheNextRequestInOneBox) {
    TLinkRig rig;
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    rig.Send(ReadRequest());
    rig.Advance(100);
    ASSERT_EQ(rig.frames.size(), 1);
    rig.Port().SetResponder(nullptr);
    Chatter(rig, 200, 20, 2, 20000);
    rig.factory.Clock().Schedule(1000, [&rig] { rig.Send(ReadRequest()); });
    rig.Advance(19000);
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_EQ(rig.errors[0].text, Unknown);
    EXPECT_EQ(rig.WriteTimes(), QList<qint64>{0});
    EXPECT_EQ(rig.frames.size(), 1);
    EXPECT_LE(rig.Port().Input().size(), TFrame::Capacity + 20);
    EXPECT_TRUE(rig.TimersStopped());
}

// Once the line falls silent, the owner's next write is answered as ever.
TEST(HostileLineTest, AfterTheStreamStopsTheNextWriteIsAnswered) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    Chatter(rig, 10, 20, 2, 3000);
    rig.Advance(4000);
    ASSERT_EQ(rig.errors.size(), 1);
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    rig.Send(ReadRequest());
    rig.Advance(100);
    EXPECT_EQ(rig.frames, QList<QByteArray>{ReadAnswer()});
    EXPECT_EQ(rig.link->State(), TLinkState::Idle);
}

// A request and a frame with a right CRC given to each of its writes, which answers something
// else than what was asked.
struct TLieCase {
    const char* name;
    QByteArray request;
    QByteArray answer;
};

void PrintTo(const TLieCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerThatLies : public testing::TestWithParam<TLieCase> {};

TEST_P(AnswerThatLies, IsResentThenGivenUpAsADamagedAnswer) {
    const TLieCase& c = GetParam();
    TLinkRig rig;
    rig.Port().SetResponder([&](const QByteArray&) { return c.answer; }, 10);
    rig.Send(c.request);
    rig.Advance(3000);
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 56, 112, 168}));
    EXPECT_EQ(rig.WrittenBytes(), QList<QByteArray>(4, c.request));
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{224, Unknown}}));
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
    EXPECT_TRUE(rig.TimersStopped());
}

QByteArray WithSlave(QByteArray frame, int slave) {
    frame[0] = static_cast<char>(slave);
    return SealBitwise(frame.left(frame.size() - 2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerThatLies,
    testing::Values(
        TLieCase{"ReadCarryingSixDataBytes", ReadRequest(), ReadAnswerCarrying(6)},
        TLieCase{"ReadCarrying45DataBytes", ReadRequest(), ReadAnswerCarrying(45)},
        TLieCase{"ReadCarrying47DataBytes", ReadRequest(), ReadAnswerCarrying(47)},
        TLieCase{"ReadCarrying60DataBytes", ReadRequest(), ReadAnswerCarrying(60)},
        TLieCase{"ReadCountingSixtyCarryingSixty", ReadRequest(), ReadAnswerCarrying(60, 60)},
        TLieCase{"ReadCountingFortyCarryingFortySix", ReadRequest(), ReadAnswerCarrying(46, 40)},
        TLieCase{"ReadOfNoData", ReadRequest(), ReadAnswerCarrying(0, 0)},
        TLieCase{"ReadFromAnotherSlave", ReadRequest(), WithSlave(ReadAnswer(), 11)},
        TLieCase{"ReadFromTheBroadcastAddress", ReadRequest(), WithSlave(ReadAnswer(), 0)},
        TLieCase{"InputRegistersForHoldingOnes", ReadRequest(),
                 SealBitwise(HexBytes("0A04") + ReadAnswer().mid(2, 47))},
        TLieCase{"WriteEchoToARead", ReadRequest(), DisplayRequest()},
        TLieCase{"TheReadRequestEchoed", ReadRequest(), ReadRequest()},
        TLieCase{"ExceptionToAnotherFunction", ReadRequest(), SealBitwise(HexBytes("0A8602"))},
        TLieCase{"ExceptionFromAnotherSlave", ReadRequest(), SealBitwise(HexBytes("0B8302"))},
        TLieCase{"ExceptionWithATail", ReadRequest(), SealBitwise(HexBytes("0A830200"))},
        TLieCase{"ReadAnswerToTheDisplayWrite", DisplayRequest(), ReadAnswer()},
        TLieCase{"EchoOfAnotherValue", DisplayRequest(), SealBitwise(HexBytes("0A0600280004"))},
        TLieCase{"EchoOfAnotherRegister", DisplayRequest(), SealBitwise(HexBytes("0A06002A0003"))},
        TLieCase{"EchoFromAnotherSlave", DisplayRequest(), WithSlave(DisplayRequest(), 1)},
        TLieCase{"EchoCutShort", DisplayRequest(), SealBitwise(HexBytes("0A06002800"))},
        TLieCase{"EchoWithATail", DisplayRequest(), SealBitwise(HexBytes("0A060028000300"))},
        TLieCase{"EchoAsAMultipleWrite", DisplayRequest(), SealBitwise(HexBytes("0A1000280003"))}),
    [](const testing::TestParamInfo<TLieCase>& info) { return std::string(info.param.name); });

// Every length of a read answer with a right CRC, from nothing to a frame's worth: only the 51
// bytes of the one true answer reach the receiver.
TEST(HostileLineTest, OfEveryLengthOnlyTheFiftyOneByteReadAnswerIsTaken) {
    for (int data = 0; data + 5 <= TFrame::Capacity; ++data) {
        SCOPED_TRACE(data);
        TLinkRig rig;
        const QByteArray answer = ReadAnswerCarrying(data);
        rig.Port().SetResponder([&](const QByteArray&) { return answer; }, 10);
        rig.Send(ReadRequest());
        rig.Advance(3000);
        if (data == 46) {
            EXPECT_EQ(rig.frames, QList<QByteArray>{answer});
            EXPECT_TRUE(rig.errors.isEmpty());
        } else {
            ASSERT_TRUE(rig.frames.isEmpty());
            ASSERT_EQ(rig.errors.size(), 1);
        }
    }
}

// A second answer to one request, or another master's exchange between polls: nothing was
// asked, so nothing is taken and nothing fails.
TEST(HostileLineTest, AFrameWhenNothingIsOwedIsDroppedQuietly) {
    TLinkRig rig;
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 10);
    rig.Send(ReadRequest());
    rig.Advance(100);
    ASSERT_EQ(rig.frames.size(), 1);
    rig.Port().Receive(ReadAnswer());
    rig.Advance(100);
    rig.Port().Receive(SealBitwise(HexBytes("0B0300000002")));
    rig.Advance(100);
    EXPECT_EQ(rig.frames.size(), 1);
    EXPECT_TRUE(rig.errors.isEmpty());
    EXPECT_EQ(rig.Port().Writes().size(), 1);
    EXPECT_EQ(rig.link->State(), TLinkState::Idle);
    EXPECT_TRUE(rig.TimersStopped());
}

} // namespace
