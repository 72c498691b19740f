#pragma once

#include <array>

// The instrument's measuring ranges: every voltage range, and the current ranges of both
// variants (/1 up to 1 A, /2 from 1 A).
struct TInstrumentRanges {
    static constexpr std::array<int, 7> Volts{30, 60, 75, 150, 300, 450, 600};
    static constexpr std::array<double, 7> Amps{0.1, 0.25, 0.5, 1.0, 2.5, 5.0, 10.0};
};
