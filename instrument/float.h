#pragma once

#include <cstdint>

// The value of a 32-bit single-precision pattern given most significant byte first, evaluated
// by the instrument's own rule: the leading 1 is always implied and no exponent is special.
double WordsToSingle(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
