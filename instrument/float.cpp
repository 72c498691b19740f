#include "instrument/float.h"

#include <cmath>

long double WordsToSingle(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    const bool negative = (b0 & 0x80u) != 0;
    const int exponent = static_cast<int>((b0 & 0x7Fu) << 1 | b1 >> 7);
    const std::uint32_t fraction =
        static_cast<std::uint32_t>(b1 & 0x7Fu) << 16 | static_cast<std::uint32_t>(b2) << 8 | b3;
    // The leading 1 is implied for every exponent, 0 and 255 included: an all-zero pattern reads
    // as 2^-127, not 0. m * 2^(e - 127) is exact in extended precision for every pattern.
    const long double significand = 1.0L + std::ldexp(static_cast<long double>(fraction), -23);
    const long double value = std::ldexp(significand, exponent - 127);
    return negative ? -value : value;
}
