#pragma once

// The value rounded to ten decimals as the panel has always rounded it, in x87 extended
// precision (a 64-bit significand): times 10^10, rounded to 64 bits; to the nearest integer,
// ties to even; times the extended number nearest 10^-10, rounded to 64 bits; then to the
// nearest double. Computed in integers, so that every machine gives the same bits, whatever its
// long double is (on arm64 it is a 113-bit type, which rounds near a tie otherwise). The sign
// of zero stays; NaN, the infinities and magnitudes from 10^300 up come back as they are.
double RoundToTenDecimals(double source);
