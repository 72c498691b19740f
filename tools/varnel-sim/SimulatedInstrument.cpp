#include "tools/varnel-sim/SimulatedInstrument.h"

#include <algorithm>
#include <bit>

namespace {

// Range tables of the panel; the current ranges are those of variant /2, the one the panel
// selects at start.
constexpr std::array<double, TSimulatedInstrument::VoltRangeCount> voltLimits{30,  60,  75, 150,
                                                                              300, 450, 600};
constexpr std::array<double, TSimulatedInstrument::AmpRangeCount> ampLimits{1, 2.5, 5, 10};

// Next index after `from`, cyclically, whose limit holds `value`; any other index when none does.
template <std::size_t N>
int NextFitting(const std::array<double, N>& limits, int from, double value) {
    const int n = static_cast<int>(N);
    for (int step = 1; step < n; ++step) {
        const int i = (from + step) % n;
        if (limits[static_cast<std::size_t>(i)] >= value)
            return i;
    }
    return (from + 1) % n;
}

} // namespace

TSimulatedInstrument::TSimulatedInstrument(const TSettings& s)
    : settings(s), random(s.seed), voltRange(s.voltRange), ampRange(s.ampRange) {
    Sample();
}

bool TSimulatedInstrument::IsReadable(int reg) {
    return (reg >= 0 && reg < MeasuredRegisters) || IsWritable(reg);
}

bool TSimulatedInstrument::IsWritable(int reg) {
    return reg == DisplayRegister || reg == VoltRangeWrite || reg == AmpRangeWrite;
}

void TSimulatedInstrument::Measure() {
    Sample();
    ++measurements;
    if (settings.autoRangeEvery > 0 && measurements % settings.autoRangeEvery == 0)
        ChangeRangeByItself();
}

void TSimulatedInstrument::Sample() {
    std::normal_distribution<double> gauss(0.0, 1.0);
    const auto noisy = [&](double value) {
        return settings.noise > 0.0 ? value * (1.0 + settings.noise * gauss(random)) : value;
    };
    // Each quantity is sent as a single, so the derived ones are computed from what is sent.
    const float u = static_cast<float>(std::max(0.0, noisy(settings.nominal)));
    const float i = static_cast<float>(std::max(0.0, noisy(settings.current)));
    const float pf = static_cast<float>(std::clamp(noisy(settings.powerFactor), 0.0, 1.0));
    const double s = static_cast<double>(u) * static_cast<double>(i);
    values = {u, i, static_cast<float>(s * static_cast<double>(pf)), static_cast<float>(s), pf};
}

void TSimulatedInstrument::ChangeRangeByItself() {
    if (nextAutoIsVolt)
        voltRange = NextFitting(voltLimits, voltRange, static_cast<double>(values[0]));
    else
        ampRange = NextFitting(ampLimits, ampRange, static_cast<double>(values[1]));
    nextAutoIsVolt = !nextAutoIsVolt;
}

std::uint16_t TSimulatedInstrument::Register(int reg) const {
    if (reg >= 0 && reg < 10) {
        // Register 2n carries the low half of value n, register 2n + 1 the high half.
        const auto bits = std::bit_cast<std::uint32_t>(values[static_cast<std::size_t>(reg / 2)]);
        return static_cast<std::uint16_t>(reg % 2 == 0 ? bits & 0xFFFFu : bits >> 16);
    }
    switch (reg) {
    case VoltRangeRegister:
    case VoltRangeWrite:
        return static_cast<std::uint16_t>(voltRange);
    case AmpRangeRegister:
    case AmpRangeWrite:
        return static_cast<std::uint16_t>(ampRange);
    case DisplayRegister:
        return displayed;
    default:
        return 0;
    }
}

int TSimulatedInstrument::Write(int reg, std::uint16_t value) {
    switch (reg) {
    case DisplayRegister:
        displayed = value;
        return 0;
    case VoltRangeWrite:
        if (value >= VoltRangeCount)
            return 3;
        voltRange = value;
        return 0;
    case AmpRangeWrite:
        if (value >= AmpRangeCount)
            return 3;
        ampRange = value;
        return 0;
    default:
        return 2;
    }
}
