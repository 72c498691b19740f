#pragma once

#include <array>
#include <cstdint>

// One request or response exactly as its bytes travel on the serial line.
// The buffer starts zeroed, and code relies on that: bytes at and beyond `size` read as 0.
class TFrame {
public:
    static constexpr int Capacity = 1030;

    std::array<std::uint8_t, Capacity> data{};
    // The CRC byte that travels first, then the one that travels second.
    std::uint16_t crcH = 0;
    std::uint16_t crcL = 0;
    // Bytes used, the two CRC bytes included.
    std::int32_t size = 0;
    bool isResponseRequired = true;

    // Byte `index` of the buffer, 0 for any index outside it.
    std::uint8_t At(int index) const {
        return index >= 0 && index < Capacity ? data[static_cast<std::size_t>(index)] : 0;
    }
};
