#include "instrument/ParamFormatting.h"
#include "instrument/VarnelCmdManager.h"
#include "platform/Crc16.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <initializer_list>

namespace {

// The instrument's read response for 230 V, 1.5 A, 300 W, 345 V•A, 0.87.
TFrame ReadResponse() {
    const std::initializer_list<std::uint8_t> head = {
        0x0A, 0x03, 0x2E, 0x00, 0x00, 0x43, 0x66, 0x00, 0x00, 0x3F, 0xC0, 0x00,
        0x00, 0x43, 0x96, 0x80, 0x00, 0x43, 0xAC, 0xB8, 0x52, 0x3F, 0x5E};
    TFrame frame;
    std::copy(head.begin(), head.end(), frame.data.begin());
    frame.data[46] = 0x04;
    frame.data[48] = 0x01;
    const std::uint16_t crc = Crc16(frame.data.data(), 49);
    frame.data[49] = static_cast<std::uint8_t>(crc >> 8);
    frame.data[50] = static_cast<std::uint8_t>(crc & 0xFF);
    frame.size = 51;
    return frame;
}

// One poll's response from the link to the panels' texts: CRC check, decode, five texts.
void ReadResponseHandling(benchmark::State& state) {
    const TFrame frame = ReadResponse();
    const TVarnelCmdManager manager;
    const TParamFormatting formatting;
    const int counts[5][2] = {{3, 2}, {1, 4}, {4, 1}, {4, 1}, {1, 3}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.data.data());
        const std::uint16_t crc =
            Crc16(frame.data.data(), static_cast<std::uint16_t>(frame.size - 2));
        if ((crc >> 8) != frame.data[49] || (crc & 0xFF) != frame.data[50]) {
            state.SkipWithError("CRC mismatch");
            break;
        }
        const TParameterArray values = manager.ParseParameters(frame);
        for (std::size_t n = 0; n < values.size(); ++n) {
            QString text = formatting.GetStringFromFloat(values[n], counts[n][0], counts[n][1]);
            benchmark::DoNotOptimize(text);
        }
    }
}

} // namespace

BENCHMARK(ReadResponseHandling);
