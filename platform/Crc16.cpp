#include "platform/Crc16.h"

#include <array>
#include <cstddef>

namespace {

// The two tables of the Modbus reference implementation, generated from the reflected
// polynomial instead of typed in: tableHi[i] is the low byte of T(i), tableLo[i] its high byte.
struct TCrcTables {
    std::array<std::uint8_t, 256> hi{};
    std::array<std::uint8_t, 256> lo{};

    constexpr TCrcTables() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned t = i;
            for (int bit = 0; bit < 8; ++bit) {
                t = (t & 1u) != 0 ? (t >> 1) ^ 0xA001u : t >> 1;
            }
            hi[i] = static_cast<std::uint8_t>(t & 0xFFu);
            lo[i] = static_cast<std::uint8_t>(t >> 8);
        }
    }
};

constexpr TCrcTables tables;
static_assert(tables.hi[1] == 0xC1 && tables.hi[2] == 0x81 && tables.hi[3] == 0x40);
static_assert(tables.lo[1] == 0xC0 && tables.lo[2] == 0xC1 && tables.lo[3] == 0x01);

} // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length) {
    std::uint8_t first = 0xFF;
    std::uint8_t second = 0xFF;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t index = data[i] ^ first;
        first = second ^ tables.hi[index];
        second = tables.lo[index];
    }
    return static_cast<std::uint16_t>(first << 8 | second);
}

void AppendCrc16(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = Crc16(frame.data(), static_cast<std::uint16_t>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
}
