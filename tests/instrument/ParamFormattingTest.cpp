#include "instrument/ParamFormatting.h"
#include "platform/FormatSettings.h"

#include <bit>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace {

const TParamFormatting formatting;

// Every test picks its separator and gives the user's back afterwards.
class Separator : public testing::TestWithParam<char> {
protected:
    void SetUp() override { TFormatSettings::SetDecimalSeparator(QLatin1Char(GetParam())); }
    void TearDown() override { TFormatSettings::Reset(); }

    // Expected texts are written with a full stop.
    static QString With(const char* text) {
        QString result = QString::fromLatin1(text);
        result.replace(QLatin1Char('.'), QLatin1Char(GetParam()));
        return result;
    }
};

struct TCountsCase {
    double source;
    int integerCount;
    int decimalCount;
    const char* expected;
};

const float minusTwoToMinus127 = -std::ldexp(1.0f, -127);

const TCountsCase countsCases[] = {
    {229.876541137695, 3, 2, "229.87"},
    {229.876541137695, 3, 3, "229.876"},
    {static_cast<double>(229.87654f), 3, 2, "229.87"},
    {5.0, 1, 3, "5.000"},
    {-12.5, 2, 3, "-12.500"},
    {0.699999988079071, 1, 3, "0.699"},
    {0.699999988079071, 1, 4, "0.6999"},
    {static_cast<double>(0.7f), 1, 3, "0.699"},
    {1234.56774902344, 4, 1, "1234.5"},
    {12.5, 1, 3, "12.50"},
    {9.99999999996, 1, 2, "10.0"},
    {0.0, 1, 2, "0.00"},
    {minusTwoToMinus127, 1, 2, "0.00"},
    {minusTwoToMinus127, 1, 3, "0.000"},
    {minusTwoToMinus127, 1, 1, "0.0"},
    // -0.0 is not below zero, so no place is reserved for a sign.
    {-0.0, 1, 2, "0.00"},
    // Still -1e-10 after the rounding: the sign is written.
    {-0.00000000006, 1, 3, "-0.000"},
    {-0.00000000004, 1, 3, "0.000"},
    // Ties at the tenth decimal go to the even neighbour: 2^-11 x 10^10 = 4882812.5.
    {0.00048828125, 1, 10, "0.0004882812"},
    {0.00146484375, 1, 10, "0.0014648438"},
    {-0.00048828125, 1, 10, "-0.0004882812"},
    // The product with 10^10 keeps 64 significant bits, not every bit: 766.91249129885 lies a
    // hair above a tie at the tenth decimal and 98343.91892321255 a hair below, but both
    // products round onto the tie, which goes to the even neighbour.
    {766.91249129885, 3, 10, "766.9124912988"},
    {98343.91892321255, 5, 10, "98343.9189232126"},
    // A cut that leaves the separator last keeps it.
    {12.5, 1, 1, "12."},
    {123.0, 1, 1, "123"},
    // The fixed text shows 18 significant digits, then ten decimals.
    {1234567890123.017578125, 13, 10, "1234567890123.0175800000"},
    // An exact tie at the nineteenth digit goes to the even digit.
    {1234567890123.015625, 13, 10, "1234567890123.0156200000"},
    {999999999999999872.0, 18, 2, "999999999999999872.00"},
    // From 10^18 on: general format, 15 significant digits.
    {1e18, 4, 1, "1E18"},
    {1e20, 1, 2, "1E20"},
    {-1e20, 3, 3, "-1E20"},
    {1.5e20, 30, 1, "1.5E20"},
    {123456789012345678901.0, 30, 1, "1.23456789012346E20"},
    {-9.9999999999999999e300, 30, 1, "-1E301"},
    {std::numeric_limits<double>::max(), 30, 1, "1.79769313486232E308"},
};

class CountsForm : public Separator {};

TEST_P(CountsForm, WorkedRows) {
    for (const auto& c : countsCases) {
        EXPECT_EQ(
            formatting.GetStringFromFloat(c.source, c.integerCount, c.decimalCount).toStdString(),
            With(c.expected).toStdString())
            << c.source << " (" << c.integerCount << ", " << c.decimalCount << ")";
    }
}

struct TDigitsCase {
    double source;
    int digitsNum;
    const char* expected;
};

const TDigitsCase digitsCases[] = {
    {2.5, 3, "2.50"},
    {25.0, 3, "25"},
    {-1.25, 2, "-1.2"},
    {0.0004, 3, "0"},
    {-0.0004, 3, "0"},
    {0.0, 1, "0"},
    {-0.0, 4, "0"},
    {229.876, 4, "229.8"},
    {123456.0, 3, "123"},
    {-25.0, 3, "-25"},
    {1e20, 2, "1E"},
    {1.5e20, 3, "1.5"},
    {minusTwoToMinus127, 2, "0"},
    {9.99999999996, 1, "10"},
};

class DigitsForm : public Separator {};

TEST_P(DigitsForm, WorkedRows) {
    for (const auto& c : digitsCases) {
        EXPECT_EQ(formatting.GetStringFromFloat(c.source, c.digitsNum).toStdString(),
                  With(c.expected).toStdString())
            << c.source << " (" << c.digitsNum << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(FullStopAndComma, CountsForm, testing::Values('.', ','));
INSTANTIATE_TEST_SUITE_P(FullStopAndComma, DigitsForm, testing::Values('.', ','));

std::string Digits(unsigned long long value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

// n = the integer nearest value x 10^10, ties to even, in exact integer arithmetic on the
// single's own bits: value = k x 2^j, and k x 10^10 < 2^58.
long long ExactTenDecimalUnits(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t exponent = bits >> 23 & 0xFFu;
    const std::uint32_t fraction = bits & 0x7FFFFFu;
    const std::uint64_t k = exponent == 0 ? fraction : (fraction | 0x800000u);
    const int j = exponent == 0 ? -149 : static_cast<int>(exponent) - 150;
    std::uint64_t n = k * 10'000'000'000ULL;
    if (j >= 0) {
        n <<= j;
    } else if (-j >= 60) {
        n = 0; // below half of 2^-j
    } else {
        const int shift = -j;
        const std::uint64_t quotient = n >> shift;
        const std::uint64_t remainder = n - (quotient << shift);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        n = quotient + ((remainder > half || (remainder == half && (quotient & 1) != 0)) ? 1 : 0);
    }
    const auto units = static_cast<long long>(n);
    return (bits >> 31) != 0 ? -units : units;
}

// The cut, applied to n / 10^10 written with ten decimals.
std::string ExpectedText(float value, int integerCount, int decimalCount, char separator) {
    const long long n = ExactTenDecimalUnits(value);
    const unsigned long long magnitude =
        n < 0 ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
    std::string decimals = Digits(magnitude % 10'000'000'000ULL);
    decimals.insert(decimals.begin(), 10 - decimals.size(), '0');
    const std::string full =
        (n < 0 ? "-" : "") + Digits(magnitude / 10'000'000'000ULL) + separator + decimals;
    const std::size_t width = static_cast<std::size_t>(integerCount) + (value < 0 ? 1 : 0);
    std::string text = full.substr(0, width + static_cast<std::size_t>(decimalCount) + 1);
    if (text.size() >= width && text[width - 1] == separator) {
        text.resize(width + static_cast<std::size_t>(decimalCount));
    }
    return text;
}

TEST(CountsForm, EqualsExactTenDecimalRoundingForSingles) {
    std::mt19937 random(20261217);
    // Exponent fields 0..150 reach every magnitude from the subnormals up to 10^7.
    std::uniform_int_distribution<std::uint32_t> exponent(0, 150);
    std::uniform_int_distribution<int> integerCount(1, 9);
    std::uniform_int_distribution<int> decimalCount(1, 6);
    std::uniform_int_distribution<int> tieBits(0, 12);
    for (int i = 0; i < 100000; ++i) {
        std::uint32_t bits =
            (random() & 0x80000000u) | exponent(random) << 23 | (random() & 0x7FFFFFu);
        if (i % 4 == 0) {
            // Clear the low fraction bits now and then, so halfway cases at the tenth decimal
            // (values with exactly eleven binary places) come up often.
            bits &= ~((1u << tieBits(random)) - 1);
        }
        const float value = std::bit_cast<float>(bits);
        if (std::fabs(value) > 1e7f) {
            continue;
        }
        const char separator = i % 2 == 0 ? '.' : ',';
        TFormatSettings::SetDecimalSeparator(QLatin1Char(separator));
        const int ic = integerCount(random);
        const int dc = decimalCount(random);
        ASSERT_EQ(formatting.GetStringFromFloat(value, ic, dc).toStdString(),
                  ExpectedText(value, ic, dc, separator))
            << value << " bits " << bits << " (" << ic << ", " << dc << ")";
    }
    TFormatSettings::Reset();
}

// Counts outside what the panels pass never read or write out of bounds; the text is a prefix
// of the full ten-decimal text.
TEST(CountsForm, ExtremeCountsGivePrefixes) {
    TFormatSettings::SetDecimalSeparator(QLatin1Char('.'));
    const int counts[] = {INT_MIN, -1, 0, 1, 40, INT_MAX};
    const double sources[] = {
        -12.5, 0.0, 5.0, -2.0e-39, 1e20, std::nan(""), -std::numeric_limits<double>::infinity()};
    for (double source : sources) {
        const QString full = formatting.GetStringFromFloat(source, 40, 40);
        for (int ic : counts) {
            for (int dc : counts) {
                EXPECT_TRUE(full.startsWith(formatting.GetStringFromFloat(source, ic, dc)))
                    << source << " (" << ic << ", " << dc << ")";
            }
            const QString digits = formatting.GetStringFromFloat(source, ic);
            EXPECT_TRUE(digits == QStringLiteral("0") || full.startsWith(digits)) << source;
        }
    }
    EXPECT_EQ(formatting.GetStringFromFloat(std::nan(""), 1, 2), QStringLiteral("NAN"));
    EXPECT_EQ(formatting.GetStringFromFloat(std::numeric_limits<double>::infinity(), 1, 2),
              QStringLiteral("INF"));
    TFormatSettings::Reset();
}

} // namespace
