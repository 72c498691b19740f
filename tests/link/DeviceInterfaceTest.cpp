/*
 * Checks how the link judges a finished response: whether it is handed to the receiver or
 * rejected, and which text the user sees in the end. The scripted port answers each write, 46 ms
 * of silence closes the frame, and the link then compares its CRC and header with the request. A
 * rejection resends at once, and the fourth failure in a row shows the text that belongs to the
 * last response. The frames follow the Modbus RTU layout of slave, function, data and CRC.
 */
#include "tests/link/LinkRig.h"

#include <gtest/gtest.h>

namespace {

// Expected when no specific text applies: a wrong CRC, a frame of the wrong shape, or an exception
// code without a message of its own.
const QString Unknown = QStringLiteral("Неизвестная ошибка.");

TEST(DeviceInterfaceTest, ACorrectReadResponseIsAccepted) {
    TLinkRig rig;
    const TFrame* seen = nullptr;
    rig.onFrame = [&](const TFrame& frame) {
        // The receiver is given the link's own read buffer and not a copy, so the address can
        // still be compared with ReadBuf after the callback has returned.
        seen = &frame;
        EXPECT_EQ(frame.size, 51);
        // The CRC fields repeat the last two of the 51 bytes, at index 49 and 50.
        EXPECT_EQ(frame.crcH, frame.data[49]);
        EXPECT_EQ(frame.crcL, frame.data[50]);
    };
    rig.Port().SetResponder([](const QByteArray&) { return ReadAnswer(); }, 25);
    rig.Send(ReadRequest());
    // 25 ms until the answer arrives and 46 ms of silence make 71, the earliest moment it can be
    // accepted.
    rig.Advance(71);
    EXPECT_EQ(rig.frames, QList<QByteArray>{ReadAnswer()});
    EXPECT_EQ(rig.frameTimes, QList<qint64>{71});
    EXPECT_EQ(seen, rig.link->ReadBuf.get());
    EXPECT_EQ(rig.link->effortsToReconnect, 0);
    EXPECT_TRUE(rig.TimersStopped());
    EXPECT_TRUE(rig.errors.isEmpty());
}

// A request (without its CRC) and a frame that answers it.
struct TAnswerCase {
    const char* request;
    const char* answer;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) {
    *os << c.request << " -> " << c.answer;
}

class DeviceInterfaceAccepts : public testing::TestWithParam<TAnswerCase> {};

TEST_P(DeviceInterfaceAccepts, AnAnswerWithARightCrcToWhatWasAsked) {
    TLinkRig rig;
    const QByteArray request = SealBitwise(HexBytes(GetParam().request));
    const QByteArray answer = SealBitwise(HexBytes(GetParam().answer));
    rig.Port().SetResponder([&](const QByteArray&) { return answer; }, 10);
    rig.Send(request);
    rig.Advance(56);
    EXPECT_EQ(rig.frames, QList<QByteArray>{answer});
    EXPECT_TRUE(rig.errors.isEmpty());
}

// For reads, the third byte of the answer must fit the quantity asked for: two registers give 04,
// one gives 02, and nine coils need 02 because they spill into a second byte. The write functions
// 05, 06 and 10 repeat the address and the value or count.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInterfaceAccepts,
    testing::Values(
        TAnswerCase{"0A0600280003", "0A0600280003"}, TAnswerCase{"0A06002A0004", "0A06002A0004"},
        TAnswerCase{"010300000002", "010304DEADBEEF"}, TAnswerCase{"110400080001", "1104020102"},
        TAnswerCase{"050100000009", "0501020155"}, TAnswerCase{"0A1000280002", "0A1000280002"},
        TAnswerCase{"0A0500010000", "0A0500010000"},
        // A function the link knows no length for: the slave and function alone.
        TAnswerCase{"0A2B0E010000", "0A2B0E01AABBCC"}));

// A response given to every write, and the text shown once the resends are spent.
struct TRejectCase {
    const char* name;
    QByteArray answer;
    QString shown;
};

void PrintTo(const TRejectCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceInterfaceRejects : public testing::TestWithParam<TRejectCase> {};

// Each round takes 10 ms for the answer and 46 ms of silence, so the writes are 56 ms apart and
// the error comes at 4 * 56 = 224. The second queued command shows that this way of giving up
// empties the queue.
TEST_P(DeviceInterfaceRejects, AfterAWriteAndThreeResends) {
    TLinkRig rig;
    const QByteArray answer = GetParam().answer;
    rig.Port().SetResponder([&](const QByteArray&) { return answer; }, 10);
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->AddCmd(FrameOf(ReadRequest()));
    rig.link->SendNextCmd();
    rig.Advance(3000);
    EXPECT_TRUE(rig.frames.isEmpty());
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 56, 112, 168}));
    EXPECT_EQ(rig.errors, (QList<TSeenError>{{224, GetParam().shown}}));
    EXPECT_EQ(rig.link->State(), TLinkState::GivenUp);
    EXPECT_TRUE(rig.link->cmdQueue.IsEmpty());
    EXPECT_EQ(rig.link->effortsToReconnect, 0);
    EXPECT_TRUE(rig.TimersStopped());
    // Nothing was read beyond the frame.
    EXPECT_EQ(rig.link->ReadBuf->size, answer.size());
}

// Takes its argument by value, so the caller's frame stays intact. The right CRC in the wrong byte
// order must not pass.
QByteArray SwappedCrc(QByteArray sealed) {
    std::swap(sealed[sealed.size() - 1], sealed[sealed.size() - 2]);
    return sealed;
}

// Flips the lowest bit of the final CRC byte, the smallest damage a frame can suffer.
QByteArray LastByteFlipped(QByteArray bytes) {
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
    return bytes;
}

// Codes 1 to 4 have texts of their own, while 6 and 0 fall back to the unknown error even with a
// right CRC. The text for code 2 needs an intact frame: 0A8302 with B133 gets it, with B134 it
// does not. The row named ZeroBytes sends 256 bytes of 0A.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInterfaceRejects,
    testing::Values(
        TRejectCase{"IllegalFunction", SealBitwise(HexBytes("0A8301")),
                    "Принятый код функции не может быть обработан устройством."},
        TRejectCase{"IllegalAddress", HexBytes("0A8302B133"),
                    "Адрес данных, указанный в запросе, недоступен данному устройству."},
        TRejectCase{"IllegalValue", SealBitwise(HexBytes("0A8303")),
                    "Величина, содержащаяся в поле данных запроса, является недопустимой "
                    "величиной для устройства."},
        TRejectCase{"DeviceFailure", SealBitwise(HexBytes("0A8304")),
                    "Невосстанавливаемая ошибка имела место, пока устройство пыталось "
                    "выполнить затребованное действие."},
        TRejectCase{"SlaveBusy", HexBytes("0A8306B0F0"), Unknown},
        TRejectCase{"ExceptionCodeZero", SealBitwise(HexBytes("0A8300")), Unknown},
        TRejectCase{"SwappedCrc", SwappedCrc(ReadAnswer()), Unknown},
        TRejectCase{"DamagedReadResponse", LastByteFlipped(ReadAnswer()), Unknown},
        // Noise that left a code of 2 in byte 2: no exception arrived intact.
        TRejectCase{"DamagedExceptionResponse", HexBytes("0A8302B134"), Unknown},
        TRejectCase{"DamagedFrameWithCode2", HexBytes("0A0302ABCD0000"), Unknown},
        TRejectCase{"StrayByte", HexBytes("0A"), Unknown},
        TRejectCase{"ZeroBytes", QByteArray(256, '\x0A'), Unknown}),
    [](const testing::TestParamInfo<TRejectCase>& info) { return std::string(info.param.name); });

TEST(DeviceInterfaceTest, AStrayByteIsReadAloneAndRejected) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Port().Receive(HexBytes("0A"));
    // Cleared after the byte has arrived, so Read 1 being first shows that the link asks for just
    // the bytes counted, and only once silence has ended the frame.
    rig.Port().ClearCalls();
    rig.Advance(46);
    EXPECT_EQ(rig.Port().Calls().first(), QStringLiteral("Read 1"));
    EXPECT_EQ(rig.link->ReadBuf->size, 1);
    EXPECT_EQ(rig.Port().Writes().size(), 2); // resent at once
    EXPECT_TRUE(rig.errors.isEmpty());
}

// The first time-out was due at 500. The resend at 146 replaces it with one at 146 + 500 = 646,
// and the steps of 499 and 1 ms pin that to the millisecond.
TEST(DeviceInterfaceTest, ARejectedFrameRearmsTheTimeoutThroughTheResend) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(100);
    rig.Port().Receive(HexBytes("0A8302B133"));
    rig.Advance(46); // rejected at 146 and resent; the time-out starts again from the stop
    EXPECT_EQ(rig.link->State(), TLinkState::AwaitingAnswer);
    rig.Advance(499);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 146}));
    rig.Advance(1);
    EXPECT_EQ(rig.WriteTimes(), (QList<qint64>{0, 146, 646}));
}

// Silence and rejections draw on the same three resends: 500 and 1000 by time-out, 1046 by
// rejection. The second rejection, at 1092, finds none left, and its own text is shown because it
// was the last failure.
TEST(DeviceInterfaceTest, ResendsAfterTimeoutsCountAgainstRejections) {
    TLinkRig rig;
    rig.Send(ReadRequest());
    rig.Advance(1000); // two resends spent on silence
    rig.Port().Receive(HexBytes("0A8302B133"));
    rig.Advance(46); // the third resend
    rig.Port().Receive(HexBytes("0A8302B133"));
    rig.Advance(46); // given up
    EXPECT_EQ(rig.Port().Writes().size(), 4);
    ASSERT_EQ(rig.errors.size(), 1);
    EXPECT_EQ(rig.errors[0].text,
              QStringLiteral("Адрес данных, указанный в запросе, недоступен данному устройству."));
}

} // namespace
