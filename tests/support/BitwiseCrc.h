#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS computed bit by bit from the reflected polynomial: the independent oracle that
// the table-driven CRC and every frame on the wire are checked against. The result is the CRC
// itself (its low byte goes on the wire first), not the exchanged form the link works with.
inline std::uint16_t BitwiseModbusCrc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                                  : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

inline std::uint16_t BitwiseModbusCrc(const QByteArray& bytes) {
    return BitwiseModbusCrc(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
}

// `bytes` followed by their CRC in wire order.
inline QByteArray SealBitwise(QByteArray bytes) {
    const std::uint16_t crc = BitwiseModbusCrc(bytes);
    bytes.append(static_cast<char>(crc & 0xFF));
    bytes.append(static_cast<char>(crc >> 8));
    return bytes;
}
