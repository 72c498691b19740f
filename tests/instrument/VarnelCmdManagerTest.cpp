/*
 * Tests TVarnelCmdManager in both directions: the requests it builds are compared byte by byte
 * with literal frames and with a separately computed CRC, and responses are recognised and decoded
 * from frames put together here. FrameOf and BytesOf convert between byte lists and TFrame. The
 * decoding tests start from WorkedResponse and overwrite single registers without renewing the
 * CRC, so they also show that the recognisers and parsers don't check it. Every test shares one
 * const manager.
 */
#include "instrument/VarnelCmdManager.h"
#include "platform/Exception.h"
#include "tests/support/BitwiseCrc.h"

#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Bit-by-bit CRC-16/MODBUS, bytes in wire order: the oracle for every request's last two bytes.
TBytes WireCrc(const TBytes& bytes) {
    const std::uint16_t crc = BitwiseModbusCrc(bytes.data(), bytes.size());
    // Modbus sends the CRC with its low byte first, unlike the registers, which go high byte
    // first.
    return {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
}

// The bytes must fit into TFrame::Capacity, since the copy has no bound of its own. What lies
// behind them keeps the value a new TFrame gives it, and the CRC fields aren't filled in.
TFrame FrameOf(const TBytes& bytes) {
    TFrame frame;
    std::copy(bytes.begin(), bytes.end(), frame.data.begin());
    frame.size = static_cast<std::int32_t>(bytes.size());
    return frame;
}

TBytes BytesOf(const TFrame& frame) {
    // Relies on size lying between 0 and Capacity, so it suits frames from the builders and not
    // those with a made-up size further down.
    return TBytes(frame.data.begin(), frame.data.begin() + frame.size);
}

// It has static storage, so the lambdas in the case table can use it without capturing it.
const TVarnelCmdManager manager;

struct TRequestCase {
    const char* name;
    std::function<std::unique_ptr<TFrame>()> build;
    TBytes bytes;
};

void PrintTo(const TRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class Requests : public testing::TestWithParam<TRequestCase> {};

// Compares the whole frame: length, bytes, the separate CRC fields, the response flag and the
// unused rest of the buffer.
TEST_P(Requests, AreTheWireBytes) {
    const auto& c = GetParam();
    const auto frame = c.build();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size, 8);
    EXPECT_EQ(BytesOf(*frame), c.bytes);
    // crcH is the CRC byte sent first, which is the low half of the number. For the read request
    // ending in 04 BF the CRC is 0xBF04 and crcH is 0x04.
    EXPECT_EQ(frame->crcH, c.bytes[6]);
    EXPECT_EQ(frame->crcL, c.bytes[7]);
    EXPECT_TRUE(frame->isResponseRequired);
    // Tests the table and not the manager: a mistyped CRC in a row shows up here as a mismatch
    // with the bitwise calculation.
    EXPECT_EQ(WireCrc(TBytes(c.bytes.begin(), c.bytes.begin() + 6)),
              TBytes(c.bytes.begin() + 6, c.bytes.end()));
    for (int i = 8; i < TFrame::Capacity; ++i) {
        ASSERT_EQ(frame->data[static_cast<std::size_t>(i)], 0) << i;
    }
}

// Each request is slave, function, register, value or count, and CRC. The read asks for 0x17 = 23
// registers, which is why its response announces 46 = 0x2E data bytes.
std::vector<TRequestCase> RequestCases() {
    std::vector<TRequestCase> cases{
        {"ReadParameters",
         [] { return manager.CreateCmdReadParameters(); },
         {0x0A, 0x03, 0x00, 0x00, 0x00, 0x17, 0x04, 0xBF}},
        {"DisplayP",
         [] { return manager.CreateCmdDisplayP(); },
         {0x0A, 0x06, 0x00, 0x28, 0x00, 0x03, 0x48, 0xB8}},
        {"WriteDisplayedParam3",
         [] { return manager.CreateCmdWriteDisplayedParam(3); },
         {0x0A, 0x06, 0x00, 0x28, 0x00, 0x03, 0x48, 0xB8}},
        // Only the low 16 bits travel.
        {"WriteLimitVolt65538",
         [] { return manager.CreateCmdWriteLimitVolt(65538); },
         {0x0A, 0x06, 0x00, 0x2A, 0x00, 0x02, 0x28, 0xB8}},
    };
    // The CRC bytes for the range indices 0 to 6, in wire order. Index 2 has the same pair as the
    // 65538 row above, because both send the value 2.
    const std::uint8_t volt[7][2] = {{0xA9, 0x79}, {0x68, 0xB9}, {0x28, 0xB8}, {0xE9, 0x78},
                                     {0xA8, 0xBA}, {0x69, 0x7A}, {0x29, 0x7B}};
    for (int i = 0; i < 7; ++i) {
        cases.push_back(
            {"WriteLimitVolt",
             [i] { return manager.CreateCmdWriteLimitVolt(i); },
             {0x0A, 0x06, 0x00, 0x2A, 0x00, static_cast<std::uint8_t>(i), volt[i][0], volt[i][1]}});
    }
    const std::uint8_t amp[4][2] = {{0x49, 0x78}, {0x88, 0xB8}, {0xC8, 0xB9}, {0x09, 0x79}};
    for (int i = 0; i < 4; ++i) {
        cases.push_back(
            {"WriteLimitAmp",
             [i] { return manager.CreateCmdWriteLimitAmp(i); },
             {0x0A, 0x06, 0x00, 0x2C, 0x00, static_cast<std::uint8_t>(i), amp[i][0], amp[i][1]}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WorkedTable, Requests, testing::ValuesIn(RequestCases()));

TEST(Requests, WriteTheLow16BitsOfAnyValueIntoTheirRegister) {
    using TBuilder = std::unique_ptr<TFrame> (TVarnelCmdManager::*)(int) const;
    const std::pair<TBuilder, std::uint8_t> builders[] = {
        {&TVarnelCmdManager::CreateCmdWriteLimitVolt, 0x2A},
        {&TVarnelCmdManager::CreateCmdWriteLimitAmp, 0x2C},
        {&TVarnelCmdManager::CreateCmdWriteDisplayedParam, 0x28}};
    // The seed is fixed, so a value that fails does so again on the next run.
    std::mt19937 random(17);
    std::vector<int> values{0, -1, 65535, 65536, INT_MIN, INT_MAX, 0x12345678};
    for (int i = 0; i < 200; ++i) {
        values.push_back(static_cast<int>(random()));
    }
    for (const auto& [build, reg] : builders) {
        for (int value : values) {
            // Going through unsigned makes the cut well defined for negative values: -1 gives
            // 0xFFFF, INT_MIN gives 0 and 0x12345678 gives 0x5678.
            const auto low = static_cast<std::uint32_t>(value) & 0xFFFFu;
            TBytes expected{0x0A,
                            0x06,
                            0x00,
                            reg,
                            static_cast<std::uint8_t>(low >> 8),
                            static_cast<std::uint8_t>(low & 0xFF)};
            const TBytes crc = WireCrc(expected);
            expected.insert(expected.end(), crc.begin(), crc.end());
            // The temporary frame lives until the end of the full expression, and BytesOf has
            // copied its bytes by then.
            ASSERT_EQ(BytesOf(*(manager.*build)(value)), expected) << value;
        }
    }
}

// A frame with the answer expected from each of the three recognisers. They aren't exclusive: the
// echo of a display command counts as a change of limit too.
struct TRecogniseCase {
    const char* name;
    TBytes bytes;
    bool read;
    bool changeLimit;
    bool displayP;
};

void PrintTo(const TRecogniseCase& c, std::ostream* os) {
    *os << c.name;
}

class Recognisers : public testing::TestWithParam<TRecogniseCase> {};

TEST_P(Recognisers, LookOnlyAtTheirBytes) {
    const auto& c = GetParam();
    const TFrame frame = FrameOf(c.bytes);
    EXPECT_EQ(manager.IsCmdReadParameters(frame), c.read);
    EXPECT_EQ(manager.IsCmdChangeLimit(frame), c.changeLimit);
    EXPECT_EQ(manager.IsCmdDisplayP(frame), c.displayP);
}

// The rows tell apart which bytes matter. Function 03 with the count 0x2E makes a read response,
// whatever the slave. Function 06 alone makes a change of limit, whatever the register. The
// exception reply has 0x86, function 06 with its top bit set, and matches none.
INSTANTIATE_TEST_SUITE_P(
    Echoes, Recognisers,
    testing::Values(
        TRecogniseCase{
            "DisplayEcho", {0x0A, 0x06, 0x00, 0x28, 0x00, 0x03, 0x48, 0xB8}, false, true, true},
        TRecogniseCase{
            "VoltEcho", {0x0A, 0x06, 0x00, 0x2A, 0x00, 0x04, 0xA8, 0xBA}, false, true, false},
        TRecogniseCase{
            "AmpEcho", {0x0A, 0x06, 0x00, 0x2C, 0x00, 0x03, 0x09, 0x79}, false, true, false},
        TRecogniseCase{"ReadHeader", {0x0A, 0x03, 0x2E}, true, false, false},
        TRecogniseCase{"ReadHeaderAnySlave", {0xFF, 0x03, 0x2E}, true, false, false},
        TRecogniseCase{"ReadHeaderNoSlave", {0x00, 0x03, 0x2E}, true, false, false},
        TRecogniseCase{"ReadOtherCount", {0x0A, 0x03, 0x2C}, false, false, false},
        // The function code is not looked at by IsCmdDisplayP.
        TRecogniseCase{
            "DisplayBytesUnderRead", {0x0A, 0x03, 0x00, 0x28, 0x00, 0x03}, false, false, true},
        TRecogniseCase{
            "DisplayOtherValue", {0x0A, 0x06, 0x00, 0x28, 0x00, 0x04}, false, true, false},
        TRecogniseCase{"Exception", {0x0A, 0x86, 0x02}, false, false, false},
        TRecogniseCase{"Empty", {}, false, false, false}));

// The worked read response: 230, 1.5, 300, 345, 0.87; ranges 4 and 1.
TBytes WorkedResponse() {
    // Three header bytes, then five quantities of four bytes each at 3 to 22. The low word comes
    // first and each word has its high byte first, so 00 00 43 66 is 0x43660000 = 230.
    TBytes bytes{0x0A, 0x03, 0x2E, 0x00, 0x00, 0x43, 0x66, 0x00, 0x00, 0x3F, 0xC0, 0x00,
                 0x00, 0x43, 0x96, 0x80, 0x00, 0x43, 0xAC, 0xB8, 0x52, 0x3F, 0x5E};
    // 22 zero bytes fill offsets 23 to 44. The two range registers follow at 45 to 48 and the CRC
    // at 49 and 50, 51 bytes in all.
    bytes.insert(bytes.end(), 22, 0x00);
    bytes.insert(bytes.end(), {0x00, 0x04, 0x00, 0x01, 0xCB, 0x62});
    return bytes;
}

TEST(ReadResponse, WorkedExampleDecodes) {
    const TBytes bytes = WorkedResponse();
    ASSERT_EQ(bytes.size(), 51u);
    // Confirms that the sample itself is a valid frame before anything is decoded from it.
    ASSERT_EQ(WireCrc(TBytes(bytes.begin(), bytes.begin() + 49)), TBytes({0xCB, 0x62}));
    const TFrame frame = FrameOf(bytes);
    EXPECT_TRUE(manager.IsCmdReadParameters(frame));
    EXPECT_FALSE(manager.IsCmdChangeLimit(frame));
    EXPECT_FALSE(manager.IsCmdDisplayP(frame));
    EXPECT_EQ(manager.ParseParameters(frame),
              TParameterArray({230.0f, 1.5f, 300.0f, 345.0f, 0.87f}));
    EXPECT_EQ(manager.GetLimitIndexU(frame), 4);
    EXPECT_EQ(manager.GetLimitIndexI(frame), 1);
}

// Register pairs (low word first, as they sit in the response) and the value they decode to.
struct TValueCase {
    const char* name;
    int quantity;
    std::uint16_t low;
    std::uint16_t high;
    float expected;
};

void PrintTo(const TValueCase& c, std::ostream* os) {
    *os << c.name;
}

class Values : public testing::TestWithParam<TValueCase> {};

TEST_P(Values, DecodeFromTheirRegisters) {
    const auto& c = GetParam();
    TBytes bytes = WorkedResponse();
    // Quantity 0 starts right after the header, and quantity 4 takes bytes 19 to 22.
    const auto at = 3 + 4 * static_cast<std::size_t>(c.quantity);
    bytes[at] = static_cast<std::uint8_t>(c.low >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(c.low & 0xFF);
    bytes[at + 2] = static_cast<std::uint8_t>(c.high >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(c.high & 0xFF);
    const TParameterArray values = manager.ParseParameters(FrameOf(bytes));
    ASSERT_EQ(values.size(), 5u);
    // The bit patterns are compared, so the result has to be exact to the last bit, for subnormals
    // as well.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[static_cast<std::size_t>(c.quantity)]),
              std::bit_cast<std::uint32_t>(c.expected));
}

// Half the smallest normal single, so it exists only as a subnormal, with the pattern 0x00400000.
const float twoToMinus127 = std::ldexp(1.0f, -127);

// The decoder gives exponent field 0 an implied leading one as well, so no pattern decodes to
// zero. In the last row a fraction of 2 means (1 + 2^-22) x 2^-127 = 2^-127 + 2^-149, one unit
// above 2^-127 as a subnormal, hence 0x00400001.
INSTANTIATE_TEST_SUITE_P(
    EdgePatterns, Values,
    testing::Values(
        TValueCase{"AllZeroIsTwoToMinus127", 0, 0x0000, 0x0000, twoToMinus127},
        TValueCase{"MinusZeroIsMinusTwoToMinus127", 0, 0x0000, 0x8000, -twoToMinus127},
        TValueCase{"NegativeVoltage", 0, 0x0000, 0xC366, -230.0f},
        TValueCase{"PowerFactor", 4, 0xB852, 0x3F5E, 0.87f},
        TValueCase{"LargestSingle", 2, 0xFFFF, 0x7F7F, std::numeric_limits<float>::max()},
        TValueCase{"LowestSingle", 3, 0xFFFF, 0xFF7F, std::numeric_limits<float>::lowest()},
        // m x 2^-127 with m just under 2 rounds up to the smallest normal single.
        TValueCase{"TopOfExponentZero", 1, 0xFFFF, 0x007F, std::numeric_limits<float>::min()},
        TValueCase{"EvenFractionExponentZero", 1, 0x0002, 0x0000,
                   std::bit_cast<float>(std::uint32_t{0x00400001})}));

// An exponent field of 255 is what IEEE 754 uses for infinities and NaNs. The decoder raises for
// it, whatever the sign or fraction, and one such quantity is enough for the caller to get no
// array at all.
TEST(ReadResponse, ExponentFieldOf255Overflows) {
    const std::pair<std::uint16_t, std::uint16_t> patterns[] = {
        {0x0000, 0x7F80}, {0x0000, 0xFF80}, {0x0001, 0x7F80}, {0xFFFF, 0x7FFF}, {0x0000, 0xFFC0}};
    for (int quantity = 0; quantity < 5; ++quantity) {
        for (const auto& [low, high] : patterns) {
            TBytes bytes = WorkedResponse();
            const auto at = 3 + 4 * static_cast<std::size_t>(quantity);
            bytes[at] = static_cast<std::uint8_t>(low >> 8);
            bytes[at + 1] = static_cast<std::uint8_t>(low & 0xFF);
            bytes[at + 2] = static_cast<std::uint8_t>(high >> 8);
            bytes[at + 3] = static_cast<std::uint8_t>(high & 0xFF);
            try {
                manager.ParseParameters(FrameOf(bytes));
                ADD_FAILURE() << "no error for quantity " << quantity << " high " << high;
            } catch (const TException& error) {
                EXPECT_EQ(error.Message(), QStringLiteral("Floating point overflow"));
            }
        }
    }
}

// Registers travel high byte first, so the low bytes are at 46 and 48; 0x12 and 0xFF at 45 and 47
// must have no effect. The byte is read as unsigned, 0x80 giving 128 and not -128, and it isn't
// limited to the ranges that exist.
TEST(ReadResponse, LimitIndicesAreTheLowBytesOnly) {
    TBytes bytes = WorkedResponse();
    bytes[45] = 0x12;
    bytes[46] = 0x05;
    bytes[47] = 0xFF;
    bytes[48] = 0x02;
    EXPECT_EQ(manager.GetLimitIndexU(FrameOf(bytes)), 5);
    EXPECT_EQ(manager.GetLimitIndexI(FrameOf(bytes)), 2);
    bytes[46] = 0xFF;
    bytes[48] = 0x80;
    EXPECT_EQ(manager.GetLimitIndexU(FrameOf(bytes)), 255);
    EXPECT_EQ(manager.GetLimitIndexI(FrameOf(bytes)), 128);
}

// Nothing here reports that a frame is too short. The missing registers read as zero, which gives
// five values of 2^-127 and both range indices 0, so a caller can't tell it from a real response
// by the result.
TEST(ReadResponse, ShortFrameReadsZerosPastItsEnd) {
    const TFrame frame = FrameOf({0x0A, 0x03, 0x2E});
    EXPECT_TRUE(manager.IsCmdReadParameters(frame));
    EXPECT_EQ(manager.ParseParameters(frame), TParameterArray(5, twoToMinus127));
    EXPECT_EQ(manager.GetLimitIndexU(frame), 0);
    EXPECT_EQ(manager.GetLimitIndexI(frame), 0);
}

// Whatever `size` claims, only the bytes of the buffer count; the sanitizer build sees any read
// beyond it.
TEST(ReadResponse, SizeNeverWidensWhatIsRead) {
    const TFrame reference = FrameOf(WorkedResponse());
    TFrame full;
    // Nonzero up to the last byte, so a result from this frame can't come from zero padding. The
    // function byte is then set to 06 to make it a change of limit.
    full.data.fill(0x01);
    full.data[1] = 0x06;
    const std::int32_t sizes[] = {INT_MIN, -1, 0, 3, 51, TFrame::Capacity, TFrame::Capacity + 1,
                                  INT_MAX};
    for (std::int32_t size : sizes) {
        SCOPED_TRACE(size);
        TFrame frame = reference;
        // Only size changes and the data stays whole, so the results must equal those of the
        // reference even for 0 or INT_MIN. A method that stopped at size would fail here.
        frame.size = size;
        EXPECT_TRUE(manager.IsCmdReadParameters(frame));
        EXPECT_FALSE(manager.IsCmdChangeLimit(frame));
        EXPECT_FALSE(manager.IsCmdDisplayP(frame));
        EXPECT_EQ(manager.ParseParameters(frame), manager.ParseParameters(reference));
        EXPECT_EQ(manager.GetLimitIndexU(frame), 4);
        EXPECT_EQ(manager.GetLimitIndexI(frame), 1);
        frame = full;
        frame.size = size;
        EXPECT_TRUE(manager.IsCmdChangeLimit(frame));
        // The pattern 0x01010101 has a small exponent field, so none of the five quantities
        // overflows and the call returns normally.
        EXPECT_EQ(manager.ParseParameters(frame).size(), 5u);
        EXPECT_EQ(manager.GetLimitIndexU(frame), 1);
    }
}

} // namespace
