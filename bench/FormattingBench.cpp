#include "instrument/ParamFormatting.h"

#include <benchmark/benchmark.h>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Singles as the panels receive them, spread over the magnitudes a reading takes (10^-3 to
// 10^4), both signs; the counts are those of the panels.
std::vector<double> PanelValues() {
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::uint32_t> exponent(117, 140);
    std::vector<double> values(1024);
    for (double& value : values) {
        const std::uint32_t bits =
            (random() & 0x80000000u) | exponent(random) << 23 | (random() & 0x7FFFFFu);
        value = static_cast<double>(std::bit_cast<float>(bits));
    }
    return values;
}

// One panel text: the formatter's cost per value, five of them a poll.
void FormatPanelValue(benchmark::State& state) {
    const std::vector<double> values = PanelValues();
    const TParamFormatting formatting;
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = formatting.GetStringFromFloat(values[i], 3, 2);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % values.size();
    }
}

// Far values leave the common path: 10^18 and above go to general format.
void FormatFarValue(benchmark::State& state) {
    const double values[] = {1e20, -1.5e300, 1.2345678901234567e18, 4.9e-324};
    const TParamFormatting formatting;
    std::size_t i = 0;
    for (auto _ : state) {
        QString text = formatting.GetStringFromFloat(values[i], 3, 2);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % std::size(values);
    }
}

} // namespace

BENCHMARK(FormatPanelValue);
BENCHMARK(FormatFarValue);
