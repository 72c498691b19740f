#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Modbus TCP on one connection, turned into the RTU frames the link already speaks: a request
// loses its CRC and gains the MBAP header with a transaction id of its own; an answer is whole
// when the header's length says so, however many segments it came in, is handed on with its
// CRC computed, and is dropped unless its transaction id is the outstanding request's. Pure:
// bytes in, bytes out, so every split and join is tested without a socket.
class TMbapCodec {
public:
    using TBytes = std::vector<std::uint8_t>;

    // The biggest MBAP frame: the header's 7 bytes and a PDU of 253.
    static constexpr int MaxFrame = 260;

    // The MBAP frame of the RTU request `rtu` (address, PDU, CRC), which becomes the outstanding
    // one. Empty when `size` cannot hold an address, a function code and a CRC.
    TBytes Encode(const std::uint8_t* rtu, int size);
    // Takes bytes as they arrive and appends to `rtu` the answer to the outstanding request once
    // it is whole, as an RTU frame with its CRC. Answers to anything else are dropped; a header
    // no Modbus TCP peer would send drops everything held, since nothing after it can be framed.
    void Feed(const std::uint8_t* bytes, int size, TBytes& rtu);
    // A new connection: nothing held, nothing outstanding.
    void Reset();
    // No answer is awaited any more (the link gave up on it, or writes anew).
    void Forget() { outstanding.reset(); }

    // Answers dropped as stale, and bytes dropped as no frame at all, since the start.
    std::uint64_t StaleAnswers() const { return staleAnswers; }
    std::uint64_t DroppedBytes() const { return droppedBytes; }
    std::size_t Held() const { return held.size(); }

private:
    TBytes held;
    std::uint16_t nextTransaction = 1;
    std::optional<std::uint16_t> outstanding;
    std::uint64_t staleAnswers = 0;
    std::uint64_t droppedBytes = 0;
};
