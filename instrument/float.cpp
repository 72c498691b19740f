#include "instrument/float.h"

#include <cmath>

double WordsToSingle(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    const bool negative = (b0 & 0x80u) != 0;
    const int exponent = static_cast<int>((b0 & 0x7Fu) << 1 | b1 >> 7);
    const std::uint32_t fraction =
        static_cast<std::uint32_t>(b1 & 0x7Fu) << 16 | static_cast<std::uint32_t>(b2) << 8 | b3;
    // The leading 1 is implied for every exponent, 0 and 255 included: an all-zero pattern reads
    // as 2^-127, not 0. m * 2^(e - 127) is exact in a double for every pattern: 24 significant
    // bits, from 2^-127 to just under 2^129, well inside its normal range. A double, not a long
    // double: that is x87's 80-bit type on amd64 but a 128-bit one computed in software on arm64,
    // and neither is needed.
    const double significand = 1.0 + std::ldexp(static_cast<double>(fraction), -23);
    const double value = std::ldexp(significand, exponent - 127);
    return negative ? -value : value;
}
