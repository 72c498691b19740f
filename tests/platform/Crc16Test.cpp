/*
 * Holds Crc16 and AppendCrc16 to a bit-by-bit Modbus CRC that serves as the reference. Crc16 gives
 * the reference's two bytes exchanged, so its high byte is the one that goes on the wire first.
 * Worked values are checked first, then seeded random input, then frames with their CRC bytes
 * appended.
 */
#include "platform/Crc16.h"
#include "tests/support/BitwiseCrc.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

std::uint16_t BitwiseModbusCrc(const std::vector<std::uint8_t>& bytes) {
    // The leading :: is needed: without it the lookup stops at this one-argument wrapper and the
    // call does not compile.
    return ::BitwiseModbusCrc(bytes.data(), bytes.size());
}

std::uint16_t Swapped(std::uint16_t value) {
    // The shift works on an int: 0x4B37 gives 0x4B3700 | 0x4B = 0x4B374B, and the cast keeps the
    // low half, 0x374B.
    return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

// Up to `longest` random bytes.
std::vector<std::uint8_t> RandomBytes(std::mt19937& random, int longest) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::uniform_int_distribution<int>(0, longest)(random)));
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    return bytes;
}

struct TCrcCase {
    std::vector<std::uint8_t> input;
    std::uint16_t expected;
};

void PrintTo(const TCrcCase& c, std::ostream* os) {
    *os << c.input.size() << " bytes";
}

class CrcWorkedValues : public testing::TestWithParam<TCrcCase> {};

TEST_P(CrcWorkedValues, MatchTheTable) {
    const auto& c = GetParam();
    EXPECT_EQ(Crc16(c.input.data(), static_cast<std::uint16_t>(c.input.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Crc16, CrcWorkedValues,
                         testing::Values(TCrcCase{{}, 0xFFFF},
                                         TCrcCase{{'1', '2', '3', '4', '5', '6', '7', '8', '9'},
                                                  0x374B},
                                         TCrcCase{{0x0A, 0x03, 0x00, 0x00, 0x00, 0x17}, 0x04BF}));

TEST(Crc16, EqualsTheBitwiseCrcWithBytesExchangedOnRandomRuns) {
    std::mt19937 random(20261217);
    for (int run = 0; run < 2000; ++run) {
        const std::vector<std::uint8_t> bytes = RandomBytes(random, 300);
        // Runs hold at most 300 bytes, so the cast to a 16-bit length loses nothing.
        ASSERT_EQ(Crc16(bytes.data(), static_cast<std::uint16_t>(bytes.size())),
                  Swapped(BitwiseModbusCrc(bytes)))
            << "run " << run;
    }
}

TEST(Crc16, SealedFrameCarriesTheLowCrcByteFirst) {
    std::vector<std::uint8_t> request{0x0A, 0x06, 0x00, 0x2A, 0x00, 0x04};
    const std::uint16_t sealed = Crc16(request.data(), 6);
    const std::uint16_t crc = BitwiseModbusCrc(request);
    EXPECT_EQ(sealed >> 8, crc & 0xFF);
    EXPECT_EQ(sealed & 0xFF, crc >> 8);
    // A frame followed by its CRC bytes in wire order has a residue of zero.
    request.push_back(static_cast<std::uint8_t>(sealed >> 8));
    request.push_back(static_cast<std::uint8_t>(sealed & 0xFF));
    EXPECT_EQ(BitwiseModbusCrc(request), 0);
}

TEST(Crc16, AppendedInWireOrderOnRandomRuns) {
    std::mt19937 random(20270105);
    for (int run = 0; run < 500; ++run) {
        std::vector<std::uint8_t> frame = RandomBytes(random, 260);
        // Taken before AppendCrc16 changes the frame. A random frame may be empty; the two CRC
        // bytes are then all it holds, and size() - 2 is 0.
        const std::uint16_t crc = BitwiseModbusCrc(frame);
        AppendCrc16(frame);
        ASSERT_EQ(frame[frame.size() - 2], crc & 0xFF) << "run " << run;
        ASSERT_EQ(frame[frame.size() - 1], crc >> 8) << "run " << run;
    }
}

} // namespace
