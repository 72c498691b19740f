#pragma once

#include <cstdint>
#include <vector>

// CRC-16/MODBUS, the one of the whole program: the link's check and seal, the Modbus TCP
// codec's answers and the simulator's frames. Its independent check is the tests' bit-by-bit
// oracle (tests/support/BitwiseCrc.h) and the real masters and slaves they run against.

// The CRC of `length` bytes, returned with its two bytes exchanged: the high byte of the
// result is the CRC byte that goes on the wire first.
std::uint16_t Crc16(const std::uint8_t* data, std::uint16_t length);

// Appends the CRC of `frame` in wire order, its low byte first.
void AppendCrc16(std::vector<std::uint8_t>& frame);
