#include "instrument/TenDecimals.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// significand x 2^exponent, the significand's top bit set; zero has a significand of 0. The sign
// is kept apart: every step rounds to nearest, which is symmetric.
struct TExtended {
    std::uint64_t significand = 0;
    int exponent = 0;
};

// A product of two significands, all 128 bits of it.
struct TWide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

constexpr std::uint64_t one = 1;

constexpr TExtended Normalized(std::uint64_t value, int exponent) {
    if (value == 0) {
        return {};
    }
    const int shift = std::countl_zero(value);
    return {value << shift, exponent - shift};
}

// Schoolbook on 32-bit halves: no partial sum can overflow its 64 bits.
constexpr TWide MultiplyWide(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t half = 0xFFFFFFFFu;
    const std::uint64_t lowLow = (a & half) * (b & half);
    const std::uint64_t lowHigh = (a & half) * (b >> 32);
    const std::uint64_t highLow = (a >> 32) * (b & half);
    const std::uint64_t highHigh = (a >> 32) * (b >> 32);
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & half) + (highLow & half);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            middle << 32 | (lowLow & half)};
}

// Whether dropping `dropped` (of which `half` is the midpoint) rounds `kept` up: to nearest,
// ties to even.
constexpr bool RoundsUp(std::uint64_t kept, std::uint64_t dropped, std::uint64_t half) {
    return dropped > half || (dropped == half && (kept & 1) != 0);
}

// wide x 2^exponent to 64 significant bits.
constexpr TExtended Rounded(TWide wide, int exponent) {
    if (wide.high == 0) {
        return Normalized(wide.low, exponent);
    }
    const int extra = 64 - std::countl_zero(wide.high); // the low bits beyond 64: 1 to 64
    std::uint64_t kept = extra == 64 ? wide.high : wide.high << (64 - extra) | wide.low >> extra;
    const std::uint64_t dropped = extra == 64 ? wide.low : wide.low & ((one << extra) - 1);
    if (RoundsUp(kept, dropped, one << (extra - 1))) {
        ++kept;
        if (kept == 0) { // 2^64: one bit more
            return {one << 63, exponent + extra + 1};
        }
    }
    return {kept, exponent + extra};
}

constexpr TExtended Multiply(TExtended a, TExtended b) {
    return Rounded(MultiplyWide(a.significand, b.significand), a.exponent + b.exponent);
}

// To the nearest integer, ties to even.
constexpr TExtended ToInteger(TExtended x) {
    if (x.significand == 0 || x.exponent >= 0) {
        return x;
    }
    if (x.exponent < -64) { // below a half
        return {};
    }
    const int shift = -x.exponent; // the fraction's bits: 1 to 64
    std::uint64_t whole = shift == 64 ? 0 : x.significand >> shift;
    const std::uint64_t fraction =
        shift == 64 ? x.significand : x.significand & ((one << shift) - 1);
    if (RoundsUp(whole, fraction, one << (shift - 1))) {
        ++whole;
    }
    return Normalized(whole, 0);
}

// The extended number nearest 10^-10, as the compiler makes the literal 1e-10L on x87:
// 2^97 / 10^10 by long division, rounded to nearest, times 2^-97 (10^-10 lies in [2^-34, 2^-33),
// so the quotient has exactly 64 bits).
constexpr TExtended NearestTenToMinusTen() {
    constexpr std::uint64_t divisor = 10'000'000'000;
    constexpr int power = 97;
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    for (int bit = power; bit >= 0; --bit) {
        remainder = remainder * 2 + (bit == power ? 1 : 0);
        quotient <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    if (RoundsUp(quotient, remainder * 2, divisor)) {
        ++quotient;
    }
    return {quotient, -power};
}

constexpr TExtended tenToTheTen = Normalized(10'000'000'000, 0);
constexpr TExtended tenToMinusTen = NearestTenToMinusTen();
static_assert(tenToMinusTen.significand >> 63 == 1);

// A finite double, exactly: frexp gives a fraction in [1/2, 1) of at most 53 bits.
TExtended FromDouble(double magnitude) {
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    return Normalized(static_cast<std::uint64_t>(std::ldexp(fraction, 64)), exponent - 64);
}

// The conversion of an integer to double rounds to nearest with ties to even, as x87's store of
// an extended number as a double does; the scaling is exact, as the result is a normal double.
double ToDouble(TExtended x) {
    return x.significand == 0 ? 0.0 : std::ldexp(static_cast<double>(x.significand), x.exponent);
}

} // namespace

double RoundToTenDecimals(double source) {
    // Far up the rounding cannot change what 15 significant digits show; NaN and the infinities
    // have no decimals to round.
    if (!std::isfinite(source) || std::fabs(source) >= 1e300) {
        return source;
    }
    const TExtended scaled = ToInteger(Multiply(FromDouble(std::fabs(source)), tenToTheTen));
    const double magnitude = ToDouble(Multiply(scaled, tenToMinusTen));
    return std::signbit(source) ? -magnitude : magnitude;
}
