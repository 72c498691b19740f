/*
 * Checks that WordsToSingle turns four bytes into exactly the value their 32 bits encode, as a
 * long double. Patterns reach it through one helper, and the results are compared with the bit
 * cast for ordinary exponents, with a formula for exponent zero, and with a worked table for the
 * borders. The random generators have fixed seeds, so a failing pattern comes back on the next
 * run.
 */
#include "instrument/float.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

// High byte first: 0x43660000 goes in as 0x43, 0x66, 0x00, 0x00 and comes back as 230.
long double Decode(std::uint32_t pattern) {
    return WordsToSingle(
        static_cast<std::uint8_t>(pattern >> 24), static_cast<std::uint8_t>(pattern >> 16),
        static_cast<std::uint8_t>(pattern >> 8), static_cast<std::uint8_t>(pattern));
}

std::uint32_t BitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

TEST(WordsToSingle, NormalPatternsEqualTheirBitCast) {
    std::mt19937 random(20261217);
    // Leaves out 0 and 255, where a bit cast gives subnormals, infinities and NaNs but the decoder
    // gives plain scaled numbers.
    std::uniform_int_distribution<std::uint32_t> exponent(1, 254);
    std::uniform_int_distribution<std::uint32_t> rest(0, (1u << 23) - 1);
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t pattern =
            (random() & 0x80000000u) | exponent(random) << 23 | rest(random);
        const long double decoded = Decode(pattern);
        // Exact: the value is the single itself, not merely its nearest single.
        ASSERT_EQ(decoded, static_cast<long double>(std::bit_cast<float>(pattern))) << pattern;
        ASSERT_EQ(BitsOf(static_cast<float>(decoded)), pattern) << pattern;
    }
}

TEST(WordsToSingle, ExponentZeroImpliesTheLeadingOne) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t fraction = random() & 0x7FFFFFu;
        const std::uint32_t sign = random() & 0x80000000u;
        const long double decoded = Decode(sign | fraction);
        // m x 2^-127 = (2^23 + f) / 2 units of the smallest subnormal.
        const std::uint32_t below = (0x800000u + fraction) / 2;
        // Compares magnitudes only; the sign is checked through the rounded bits below.
        ASSERT_EQ(std::fabs(decoded), std::ldexp(8388608.0L + fraction, -150)) << fraction;
        const std::uint32_t rounded = BitsOf(static_cast<float>(decoded));
        // 2^23 is even, so the fraction's parity decides: 2 gives 4194305 units exactly, while 1
        // gives 4194304.5 and has to be rounded.
        if (fraction % 2 == 0) {
            ASSERT_EQ(rounded, sign | below) << fraction;
        } else {
            // Exactly halfway between two subnormals: either neighbour is right.
            ASSERT_TRUE(rounded == (sign | below) || rounded == (sign | (below + 1))) << fraction;
        }
    }
}

struct TPatternCase {
    std::uint32_t pattern;
    long double expected;
};

void PrintTo(const TPatternCase& c, std::ostream* os) {
    *os << std::hex << c.pattern;
}

class WordsToSingleWorked : public testing::TestWithParam<TPatternCase> {};

TEST_P(WordsToSingleWorked, IsExact) {
    EXPECT_EQ(Decode(GetParam().pattern), GetParam().expected);
}

// 0x43660000 has exponent field 134 and fraction 0x660000, so it is 1.796875 x 2^7 = 230.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WordsToSingleWorked,
    testing::Values(TPatternCase{0x00000000, std::ldexp(1.0L, -127)},
                    TPatternCase{0x80000000, -std::ldexp(1.0L, -127)},
                    TPatternCase{0x43660000, 230.0L}, TPatternCase{0xC3660000, -230.0L},
                    TPatternCase{0x3FC00000, 1.5L},
                    TPatternCase{0x3F5EB852, static_cast<long double>(0.87f)},
                    // No special values: infinity's pattern is 2^128, NaN's a plain number.
                    TPatternCase{0x7F800000, std::ldexp(1.0L, 128)},
                    TPatternCase{0xFFC00000, -std::ldexp(1.5L, 128)},
                    TPatternCase{0xFFFFFFFF, -std::ldexp(2.0L - std::ldexp(1.0L, -23), 128)}));

} // namespace
