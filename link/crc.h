#pragma once

#include <cstdint>

// CRC-16/MODBUS of `length` bytes, returned with its two bytes exchanged: the high byte of the
// result is the CRC byte that goes on the wire first.
std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length);
