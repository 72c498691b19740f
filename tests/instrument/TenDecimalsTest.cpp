#include "instrument/TenDecimals.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

// The rounding as the hardware does it where long double is x87's extended format (amd64).
double OnX87(double source) {
    if (!std::isfinite(source) || std::fabs(source) >= 1e300) {
        return source;
    }
    const long double scaled = std::rint(static_cast<long double>(source) * 1e10L);
    return static_cast<double>(scaled * 1e-10L);
}

// Doubles of every kind the rounding meets: random patterns over the whole range below 10^300,
// subnormals and zeros included, and values a few units in the last place from a tie at the
// tenth decimal, where the 64-bit products decide.
std::vector<double> Sources() {
    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<std::uint64_t> exponentField(0, 2018); // 2^996 < 10^300
    std::uniform_int_distribution<std::uint64_t> units(0, std::uint64_t{1} << 62);
    std::uniform_int_distribution<int> nudge(-3, 3);
    std::vector<double> sources{0.0,
                                -0.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                0.5e-10,
                                1.5e-10,
                                std::ldexp(1.0, 63),
                                std::ldexp(1.0, 64) * 1e-10,
                                1e300,
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::infinity()};
    for (int i = 0; i < 500000; ++i) {
        const std::uint64_t sign = random() & 0x8000000000000000u;
        sources.push_back(std::bit_cast<double>(sign | exponentField(random) << 52 |
                                                (random() & 0xFFFFFFFFFFFFFu)));
        double tie = (static_cast<double>(units(random) >> (random() % 62)) + 0.5) * 1e-10;
        for (int steps = nudge(random); steps != 0; steps += steps > 0 ? -1 : 1) {
            tie = std::nextafter(tie, steps > 0 ? 1e300 : 0.0);
        }
        sources.push_back(sign != 0 ? -tie : tie);
    }
    return sources;
}

TEST(RoundToTenDecimals, GivesTheBitsOfX87ExtendedArithmetic) {
    if (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not x87's extended format here, so there is no hardware "
                        "to compare with; ParamFormattingTest's rows hold on every machine";
    }
    for (const double source : Sources()) {
        const double expected = OnX87(source);
        const double rounded = RoundToTenDecimals(source);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(rounded)) << source;
            continue;
        }
        ASSERT_EQ(std::bit_cast<std::uint64_t>(rounded), std::bit_cast<std::uint64_t>(expected))
            << std::hexfloat << source << " gave " << rounded << ", x87 " << expected;
    }
}

} // namespace
