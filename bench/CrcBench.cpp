#include "platform/Crc16.h"
#include "tests/support/BitwiseCrc.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
    std::mt19937 random(1030);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

template <typename Crc> void Crc16Run(benchmark::State& state, Crc crc) {
    const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(crc(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Crc16Table(benchmark::State& state) {
    Crc16Run(state, [](const std::uint8_t* data, std::size_t size) {
        return Crc16(data, static_cast<std::uint16_t>(size));
    });
}

// Measured against the bit-by-bit CRC that the tests take as their oracle.
void Crc16Bitwise(benchmark::State& state) {
    Crc16Run(state, [](const std::uint8_t* data, std::size_t size) {
        return BitwiseModbusCrc(data, size);
    });
}

} // namespace

// 51 bytes is one read response; 1030 a full frame buffer.
BENCHMARK(Crc16Table)->Arg(51)->Arg(1030);
BENCHMARK(Crc16Bitwise)->Arg(51)->Arg(1030);
