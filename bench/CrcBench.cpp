#include "link/crc.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The same CRC computed bit by bit: what the tables are measured against.
std::uint16_t BitwiseCrc16(const std::uint8_t* data, std::uint16_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint16_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return static_cast<std::uint16_t>(crc << 8 | crc >> 8);
}

std::vector<std::uint8_t> RandomBytes(std::size_t count) {
    std::mt19937 random(1030);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

template <std::uint16_t (*crc)(const std::uint8_t*, std::uint16_t)>
void Crc16Run(benchmark::State& state) {
    const auto bytes = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(crc(bytes.data(), static_cast<std::uint16_t>(bytes.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void Crc16Table(benchmark::State& state) {
    Crc16Run<Crc16>(state);
}
void Crc16Bitwise(benchmark::State& state) {
    Crc16Run<BitwiseCrc16>(state);
}

} // namespace

// 51 bytes is one read response; 1030 a full frame buffer.
BENCHMARK(Crc16Table)->Arg(51)->Arg(1030);
BENCHMARK(Crc16Bitwise)->Arg(51)->Arg(1030);
