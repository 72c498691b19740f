#include "platform/MbapCodec.h"
#include "link/DeviceInterface.h"
#include "link/Frame.h"
#include "platform/Crc16.h"
#include "tests/support/BitwiseCrc.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using TBytes = TMbapCodec::TBytes;

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// The read of registers 0 to 22 of slave 10, as the link writes it (CRC included).
QByteArray ReadRequest() {
    return SealBitwise(Hex("0a 03 0000 0017"));
}

// An answer of `count` register bytes under transaction `id`, and the RTU frame it stands for.
QByteArray MbapAnswer(int id, const QByteArray& pdu) {
    QByteArray frame;
    frame.append(static_cast<char>(id >> 8)).append(static_cast<char>(id & 0xFF));
    frame.append('\0').append('\0');
    const int length = static_cast<int>(pdu.size()) + 1;
    frame.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
    frame.append('\x0a').append(pdu);
    return frame;
}

QByteArray ReadPdu() {
    QByteArray pdu = Hex("03 2e");
    for (int i = 0; i < 46; ++i) {
        pdu.append(static_cast<char>(i * 7));
    }
    return pdu;
}

QByteArray RtuOf(const QByteArray& pdu) {
    return SealBitwise(QByteArray("\x0a", 1) + pdu);
}

QByteArray Feed(TMbapCodec& codec, const QByteArray& bytes) {
    TBytes out;
    codec.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               static_cast<int>(bytes.size()), out);
    return QByteArray(reinterpret_cast<const char*>(out.data()),
                      static_cast<qsizetype>(out.size()));
}

int Encode(TMbapCodec& codec, const QByteArray& rtu) {
    const TBytes frame = codec.Encode(reinterpret_cast<const std::uint8_t*>(rtu.constData()),
                                      static_cast<int>(rtu.size()));
    EXPECT_EQ(frame.size(), static_cast<std::size_t>(rtu.size() - 2 + 6));
    return (frame.at(0) << 8) | frame.at(1);
}

TEST(MbapCodec, ARequestLosesItsCrcAndGainsAHeaderWithAFreshTransaction) {
    TMbapCodec codec;
    const QByteArray request = ReadRequest();
    const TBytes first = codec.Encode(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                      static_cast<int>(request.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first.data()), 12),
              Hex("0001 0000 0006 0a 03 0000 0017"));
    const TBytes second = codec.Encode(reinterpret_cast<const std::uint8_t*>(request.constData()),
                                       static_cast<int>(request.size()));
    EXPECT_EQ(second.at(1), 2);
    // Too short to hold an address, a function code and a CRC: nothing to send.
    EXPECT_TRUE(
        codec.Encode(reinterpret_cast<const std::uint8_t*>(request.constData()), 3).empty());
}

// An answer is whole when its length says so, in however many pieces it came; whatever comes
// beside it under another id is stale.
struct TFramingCase {
    const char* name;
    // Offsets at which the answer's bytes are cut into segments.
    std::vector<int> cuts;
};

const TFramingCase framingCases[] = {
    {"whole", {}},
    {"three segments", {5, 30}},
    {"header cut", {1, 3, 6}},
    {"byte by byte", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50}},
};

TEST(MbapCodec, AnAnswerIsWholeWhenItsLengthSaysSoHoweverItIsCut) {
    for (const TFramingCase& c : framingCases) {
        SCOPED_TRACE(c.name);
        TMbapCodec codec;
        const int id = Encode(codec, ReadRequest());
        const QByteArray answer = MbapAnswer(id, ReadPdu());
        QByteArray delivered;
        int from = 0;
        std::vector<int> cuts = c.cuts;
        cuts.push_back(static_cast<int>(answer.size()));
        for (const int cut : cuts) {
            EXPECT_TRUE(delivered.isEmpty()) << "delivered before the last piece";
            delivered += Feed(codec, answer.mid(from, cut - from));
            from = cut;
        }
        EXPECT_EQ(delivered, RtuOf(ReadPdu()));
        EXPECT_EQ(codec.Held(), 0U);
    }
}

TEST(MbapCodec, TwoAnswersInOneSegmentAreTwoAndOnlyTheAwaitedOneGoesOn) {
    TMbapCodec codec;
    const int id = Encode(codec, ReadRequest());
    const QByteArray echo = Hex("06 0028 0003");
    // A late answer to the request before, then the awaited one, in one segment.
    EXPECT_EQ(Feed(codec, MbapAnswer(id - 1, echo) + MbapAnswer(id, ReadPdu())), RtuOf(ReadPdu()));
    EXPECT_EQ(codec.StaleAnswers(), 1U);
    // The awaited one, then a copy of it: the copy is stale once the first is taken.
    const int next = Encode(codec, ReadRequest());
    EXPECT_EQ(Feed(codec, MbapAnswer(next, echo) + MbapAnswer(next, echo)), RtuOf(echo));
    EXPECT_EQ(codec.StaleAnswers(), 2U);
    EXPECT_EQ(codec.Held(), 0U);
}

TEST(MbapCodec, AStaleIdIsDroppedAndALaterRightOneTaken) {
    TMbapCodec codec;
    const int id = Encode(codec, ReadRequest());
    EXPECT_TRUE(Feed(codec, MbapAnswer(id + 5, ReadPdu())).isEmpty());
    EXPECT_EQ(codec.StaleAnswers(), 1U);
    // An exception answer comes as on the line: address, function | 0x80, code, CRC.
    EXPECT_EQ(Feed(codec, MbapAnswer(id, Hex("83 04"))), SealBitwise(Hex("0a 83 04")));
    // Nothing is awaited any more: even the right id again is stale.
    EXPECT_TRUE(Feed(codec, MbapAnswer(id, ReadPdu())).isEmpty());
}

TEST(MbapCodec, AHeaderNoPeerWouldSendDropsWhatIsHeldAndMemoryStaysFlat) {
    TMbapCodec codec;
    const int id = Encode(codec, ReadRequest());
    const QByteArray garbage = Hex("0001 0007 0006 0a 03 0000 0017");
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(Feed(codec, garbage).isEmpty());
        // A length beyond any PDU, and one too short for a function code.
        EXPECT_TRUE(Feed(codec, Hex("0001 0000 ffff 0a")).isEmpty());
        EXPECT_TRUE(Feed(codec, Hex("0001 0000 0001 0a")).isEmpty());
        EXPECT_EQ(codec.Held(), 0U);
    }
    EXPECT_GT(codec.DroppedBytes(), 0U);
    // The stream framed again from the next segment on.
    EXPECT_EQ(Feed(codec, MbapAnswer(id, ReadPdu())), RtuOf(ReadPdu()));
}

TEST(MbapCodec, AResetForgetsAHalfAnswer) {
    TMbapCodec codec;
    const int id = Encode(codec, ReadRequest());
    EXPECT_TRUE(Feed(codec, MbapAnswer(id, ReadPdu()).left(10)).isEmpty());
    codec.Reset();
    EXPECT_EQ(codec.Held(), 0U);
    const int next = Encode(codec, ReadRequest());
    EXPECT_EQ(Feed(codec, MbapAnswer(next, ReadPdu())), RtuOf(ReadPdu()));
}

// The server's side: requests as a master sends them, under ids of its own.
std::vector<TMbapCodec::TRequest> TakeRequests(TMbapCodec& codec, const QByteArray& bytes) {
    codec.FeedRequests(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<int>(bytes.size()));
    std::vector<TMbapCodec::TRequest> requests;
    while (std::optional<TMbapCodec::TRequest> request = codec.TakeRequest()) {
        requests.push_back(std::move(*request));
    }
    return requests;
}

QByteArray Text(const TBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

TEST(MbapCodec, ARequestIsWholeWhenItsLengthSaysSoAndKeepsItsId) {
    const QByteArray read = Hex("beef 0000 0006 0a 03 0000 0017");
    const QByteArray write = Hex("bef0 0000 0006 0a 06 0028 0003");
    for (const TFramingCase& c : framingCases) {
        SCOPED_TRACE(c.name);
        TMbapCodec codec;
        // Two requests in one stream, cut as the case says: each is taken once it is whole.
        const QByteArray stream = read + write;
        std::vector<TMbapCodec::TRequest> requests;
        int from = 0;
        std::vector<int> cuts = c.cuts;
        cuts.push_back(static_cast<int>(stream.size()));
        for (const int cut : cuts) {
            for (auto& r : TakeRequests(codec, stream.mid(from, cut - from))) {
                requests.push_back(std::move(r));
            }
            from = cut;
            const std::size_t whole =
                (cut >= read.size() ? 1U : 0U) + (cut >= stream.size() ? 1U : 0U);
            EXPECT_EQ(requests.size(), whole) << "after " << cut << " bytes";
        }
        ASSERT_EQ(requests.size(), 2U);
        EXPECT_EQ(requests[0].transaction, 0xbeef);
        EXPECT_EQ(Text(requests[0].rtu), SealBitwise(Hex("0a 03 0000 0017")));
        EXPECT_EQ(requests[1].transaction, 0xbef0);
        EXPECT_EQ(Text(requests[1].rtu), SealBitwise(Hex("0a 06 0028 0003")));
        EXPECT_EQ(codec.Held(), 0U);
    }
}

TEST(MbapCodec, ARequestHeaderNoClientWouldSendDropsWhatIsHeld) {
    TMbapCodec codec;
    const QByteArray garbage = Hex("0001 0007 0006 0a 03 0000 0017");
    codec.FeedRequests(reinterpret_cast<const std::uint8_t*>(garbage.constData()),
                       static_cast<int>(garbage.size()));
    TBytes dropped;
    EXPECT_FALSE(codec.TakeRequest(&dropped));
    EXPECT_EQ(Text(dropped), garbage);
    EXPECT_EQ(codec.Held(), 0U);
    EXPECT_EQ(codec.DroppedBytes(), static_cast<std::uint64_t>(garbage.size()));
    const std::vector<TMbapCodec::TRequest> next =
        TakeRequests(codec, Hex("0002 0000 0006 0a 03 0000 0017"));
    ASSERT_EQ(next.size(), 1U);
    EXPECT_EQ(next[0].transaction, 2);
}

TEST(MbapCodec, AnAnswerGoesUnderTheIdOfItsRequestWithoutItsCrc) {
    const QByteArray exception = SealBitwise(Hex("0a 83 02"));
    EXPECT_EQ(Text(TMbapCodec::EncodeAnswer(
                  0xbeef, reinterpret_cast<const std::uint8_t*>(exception.constData()),
                  static_cast<int>(exception.size()))),
              Hex("beef 0000 0003 0a 83 02"));
    const QByteArray answer = RtuOf(ReadPdu());
    EXPECT_EQ(
        Text(TMbapCodec::EncodeAnswer(7, reinterpret_cast<const std::uint8_t*>(answer.constData()),
                                      static_cast<int>(answer.size()))),
        MbapAnswer(7, ReadPdu()));
    EXPECT_TRUE(
        TMbapCodec::EncodeAnswer(7, reinterpret_cast<const std::uint8_t*>(exception.constData()), 3)
            .empty());
}

// Over Modbus TCP the CRC the link checks is the one the codec computed, so it checks nothing of
// a gateway's answer: what does is the codec (the transaction id, the protocol, the length the
// header gives) and the link's Answers (the unit, the function, the length against the request
// and the answer's own byte count). Each fault of an answer, caught where it really is.
TEST(TcpAnswerCheck, EachFaultOfAGatewaysAnswerIsCaughtByTheCodecOrTheLinksAnswers) {
    enum class TCaught { No, ByCodec, ByLink };
    struct TCase {
        const char* name;
        QByteArray answer;
        TCaught caught;
    };
    const QByteArray pdu = ReadPdu();
    QByteArray otherProtocol = MbapAnswer(1, pdu);
    otherProtocol[3] = 1;
    QByteArray otherUnit = MbapAnswer(1, pdu);
    otherUnit[6] = 11;
    QByteArray lyingLength = MbapAnswer(1, pdu.left(20));
    QByteArray lyingCount = pdu;
    lyingCount[1] = 44;
    const TCase cases[] = {
        {"the answer", MbapAnswer(1, pdu), TCaught::No},
        {"another transaction", MbapAnswer(2, pdu), TCaught::ByCodec},
        {"another protocol", otherProtocol, TCaught::ByCodec},
        {"another unit", otherUnit, TCaught::ByLink},
        {"another function", MbapAnswer(1, Hex("04") + pdu.mid(1)), TCaught::ByLink},
        {"a header that cuts the registers short", lyingLength, TCaught::ByLink},
        {"a byte count that disagrees with the length", MbapAnswer(1, lyingCount), TCaught::ByLink},
        {"one register too many", MbapAnswer(1, Hex("03 30") + pdu.mid(2) + Hex("0102")),
         TCaught::ByLink},
    };
    TFrame request;
    const QByteArray requestBytes = ReadRequest();
    std::copy(requestBytes.begin(), requestBytes.end(), request.data.begin());
    request.size = static_cast<int>(requestBytes.size());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMbapCodec codec;
        Encode(codec, requestBytes);
        const QByteArray handed = Feed(codec, c.answer);
        if (c.caught == TCaught::ByCodec) {
            EXPECT_TRUE(handed.isEmpty());
            continue;
        }
        ASSERT_FALSE(handed.isEmpty());
        TFrame answer;
        std::copy(handed.begin(), handed.end(), answer.data.begin());
        answer.size = static_cast<int>(handed.size());
        // Whatever the gateway sent, the CRC is right: the codec made it.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(handed.constData());
        const auto crc = Crc16(bytes, static_cast<std::uint16_t>(handed.size() - 2));
        EXPECT_EQ(bytes[handed.size() - 2], crc >> 8U);
        EXPECT_EQ(bytes[handed.size() - 1], crc & 0xFFU);
        EXPECT_EQ(TDeviceInterface::Answers(request, answer), c.caught == TCaught::No);
    }
}

} // namespace

// The server's side: a request is taken whole however it was cut, two joined are two, and a
// header no peer sends is refused before anything is read past it.
TEST(MbapCodec, TakesWholeFramesAsTheServerReadsThem) {
    const TBytes frame = TMbapCodec::Frame({0x1234, 0x0A, {3, 0, 0, 0, 23}});
    EXPECT_EQ(frame, (TBytes{0x12, 0x34, 0, 0, 0, 6, 0x0A, 3, 0, 0, 0, 23}));
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        TMbapCodec::TAdu adu;
        std::size_t used = 0;
        EXPECT_EQ(TMbapCodec::Take(frame.data(), cut, adu, used), TMbapCodec::TTaken::Partial);
    }
    TBytes joined = frame;
    joined.insert(joined.end(), frame.begin(), frame.end());
    TMbapCodec::TAdu adu;
    std::size_t used = 0;
    ASSERT_EQ(TMbapCodec::Take(joined.data(), joined.size(), adu, used), TMbapCodec::TTaken::Whole);
    EXPECT_EQ(used, frame.size());
    EXPECT_EQ(adu.transaction, 0x1234);
    EXPECT_EQ(adu.unit, 0x0A);
    EXPECT_EQ(adu.pdu, (TBytes{3, 0, 0, 0, 23}));
    const std::vector<TBytes> garbage{
        {0, 1, 0, 1, 0, 6, 0x0A},
        {0, 1, 0, 0, 0xFF, 0xFF, 0x0A},
        {0, 1, 0, 0, 0, 1, 0x0A},
        {0, 1, 0, 0, 0x01, 0x00, 0x0A},
    };
    for (const TBytes& bytes : garbage) {
        EXPECT_EQ(TMbapCodec::Take(bytes.data(), bytes.size(), adu, used),
                  TMbapCodec::TTaken::Garbage);
    }
    EXPECT_TRUE(TMbapCodec::Frame({1, 0x0A, {}}).empty());
    EXPECT_TRUE(TMbapCodec::Frame({1, 0x0A, TBytes(254, 3)}).empty());
    EXPECT_EQ(TMbapCodec::Frame({1, 0x0A, TBytes(253, 3)}).size(), 260U);
}
