#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Modbus TCP on one connection, turned into the RTU frames the link already speaks: a request
// loses its CRC and gains the MBAP header with a transaction id of its own; an answer is whole
// when the header's length says so, however many segments it came in, is handed on with its
// CRC computed, and is dropped unless its transaction id is the outstanding request's. The
// server's side (the simulator as a gateway) frames requests the same way and answers each
// under its own id. Pure: bytes in, bytes out, so every split and join is tested without a
// socket.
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

    // The server's side.
    struct TRequest {
        std::uint16_t transaction = 0;
        // As it would come down the line behind a gateway: the unit id as the address, the PDU,
        // the CRC.
        TBytes rtu;
    };
    // Takes the bytes of requests as they arrive, for TakeRequest.
    void FeedRequests(const std::uint8_t* bytes, int size);
    // The oldest whole request held, whatever its id; none while none is whole. A header no
    // Modbus TCP client would send drops everything held, copied into `dropped` when given.
    std::optional<TRequest> TakeRequest(TBytes* dropped = nullptr);
    // The MBAP frame that answers request `transaction` with the RTU answer `rtu` (address,
    // PDU, CRC). Empty when `size` cannot hold an address, a function code and a CRC.
    static TBytes EncodeAnswer(std::uint16_t transaction, const std::uint8_t* rtu, int size);

    // One frame as the header frames it, either way, with no CRC: the served line takes its
    // clients' requests so and gives its answers back so.
    struct TAdu {
        std::uint16_t transaction = 0;
        std::uint8_t unit = 0;
        // The function code and its data.
        TBytes pdu;
    };
    enum class TTaken {
        // Not whole yet: more bytes are needed.
        Partial,
        Whole,
        // A header no Modbus TCP peer would send: nothing from here on can be framed.
        Garbage,
    };
    // The frame at the front of `size` bytes: Whole with `adu` filled and `used` its length.
    static TTaken Take(const std::uint8_t* bytes, std::size_t size, TAdu& adu, std::size_t& used);
    // The MBAP frame of `adu`; empty when its PDU is empty or longer than a frame holds.
    static TBytes Frame(const TAdu& adu);
    // The same into `frame`, whose room is kept from one frame to the next.
    static void Frame(std::uint16_t transaction, std::uint8_t unit, const TBytes& pdu,
                      TBytes& frame);

    // Answers dropped as stale, and bytes dropped as no frame at all, since the start.
    std::uint64_t StaleAnswers() const { return staleAnswers; }
    std::uint64_t DroppedBytes() const { return droppedBytes; }
    std::size_t Held() const { return held.size(); }

private:
    static TBytes Frame(std::uint16_t transaction, const std::uint8_t* rtu, int size);
    // Whether the `size` bytes at `bytes` begin with a whole frame (`whole` its length), begin
    // with one not yet whole, or with a header no peer would send.
    static TTaken FrameAt(const std::uint8_t* bytes, std::size_t size, std::size_t& whole);
    void Hold(const std::uint8_t* bytes, int size);
    // The size of the whole frame at the front of what is held, if one is; a header no peer
    // would send drops everything held.
    std::optional<std::size_t> WholeFrame(TBytes* dropped);
    // The whole frame at the front, taken off as its RTU frame.
    TBytes TakeRtu(std::size_t whole);

    TBytes held;
    std::uint16_t nextTransaction = 1;
    std::optional<std::uint16_t> outstanding;
    std::uint64_t staleAnswers = 0;
    std::uint64_t droppedBytes = 0;
};
