#include "platform/MbapCodec.h"

#include "platform/Crc16.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int HeaderSize = 7;

std::uint16_t Word(const TMbapCodec::TBytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8U) | bytes[at + 1]);
}

} // namespace

TMbapCodec::TBytes TMbapCodec::Frame(std::uint16_t transaction, const std::uint8_t* rtu, int size) {
    if (rtu == nullptr || size < 4 || size - 3 > MaxFrame - HeaderSize) {
        return {};
    }
    const int pduSize = size - 3;
    const int length = pduSize + 1;
    TBytes frame;
    frame.reserve(static_cast<std::size_t>(HeaderSize) + static_cast<std::size_t>(pduSize));
    frame.push_back(static_cast<std::uint8_t>(transaction >> 8U));
    frame.push_back(static_cast<std::uint8_t>(transaction & 0xFFU));
    frame.push_back(0);
    frame.push_back(0);
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length & 0xFF));
    // The unit identifier is the line's slave address: a gateway passes it on as such.
    frame.insert(frame.end(), rtu, rtu + 1 + pduSize);
    return frame;
}

TMbapCodec::TBytes TMbapCodec::Encode(const std::uint8_t* rtu, int size) {
    TBytes frame = Frame(nextTransaction, rtu, size);
    if (!frame.empty()) {
        outstanding = nextTransaction++;
    }
    return frame;
}

TMbapCodec::TBytes TMbapCodec::EncodeAnswer(std::uint16_t transaction, const std::uint8_t* rtu,
                                            int size) {
    return Frame(transaction, rtu, size);
}

void TMbapCodec::Hold(const std::uint8_t* bytes, int size) {
    if (bytes != nullptr && size > 0) {
        held.insert(held.end(), bytes, bytes + size);
    }
}

TMbapCodec::TTaken TMbapCodec::FrameAt(const std::uint8_t* bytes, std::size_t size,
                                       std::size_t& whole) {
    if (bytes == nullptr || size < HeaderSize) {
        return TTaken::Partial;
    }
    const auto word = [bytes](std::size_t at) {
        return static_cast<std::uint16_t>((bytes[at] << 8U) | bytes[at + 1]);
    };
    const std::uint16_t length = word(4);
    // The length counts the unit id and a PDU of at least a function code.
    if (word(2) != 0 || length < 2 || length > MaxFrame - HeaderSize + 1) {
        return TTaken::Garbage;
    }
    whole = 6U + length;
    return size < whole ? TTaken::Partial : TTaken::Whole;
}

std::optional<std::size_t> TMbapCodec::WholeFrame(TBytes* dropped) {
    std::size_t whole = 0;
    switch (FrameAt(held.data(), held.size(), whole)) {
    case TTaken::Whole:
        return whole;
    case TTaken::Partial:
        return std::nullopt;
    case TTaken::Garbage:
        break;
    }
    droppedBytes += held.size();
    if (dropped != nullptr) {
        *dropped = std::move(held);
    }
    held.clear();
    return std::nullopt;
}

TMbapCodec::TTaken TMbapCodec::Take(const std::uint8_t* bytes, std::size_t size, TAdu& adu,
                                    std::size_t& used) {
    std::size_t whole = 0;
    const TTaken taken = FrameAt(bytes, size, whole);
    if (taken != TTaken::Whole) {
        return taken;
    }
    adu.transaction = static_cast<std::uint16_t>((bytes[0] << 8U) | bytes[1]);
    adu.unit = bytes[6];
    adu.pdu.assign(bytes + HeaderSize, bytes + whole);
    used = whole;
    return TTaken::Whole;
}

TMbapCodec::TBytes TMbapCodec::Frame(const TAdu& adu) {
    TBytes frame;
    Frame(adu.transaction, adu.unit, adu.pdu, frame);
    return frame;
}

TMbapCodec::TBytes TMbapCodec::TakeRtu(std::size_t whole) {
    TBytes frame(held.begin() + 6, held.begin() + static_cast<long>(whole));
    // The CRC the line would have carried, so that the link takes the answer as a line's frame.
    // The link's CRC check therefore checks nothing of a TCP answer (TCP has its own checksum
    // under it). What does check one is Feed here (the transaction id, the protocol, the length
    // the header gives) and the link's TDeviceInterface::Answers (the unit, the function, the
    // length against the request and the answer's own byte count).
    AppendCrc16(frame);
    held.erase(held.begin(), held.begin() + static_cast<long>(whole));
    return frame;
}

void TMbapCodec::Feed(const std::uint8_t* bytes, int size, TBytes& rtu) {
    Hold(bytes, size);
    while (const std::optional<std::size_t> whole = WholeFrame(nullptr)) {
        const std::uint16_t transaction = Word(held, 0);
        if (outstanding && transaction == *outstanding) {
            outstanding.reset();
            const TBytes frame = TakeRtu(*whole);
            rtu.insert(rtu.end(), frame.begin(), frame.end());
        } else {
            ++staleAnswers;
            held.erase(held.begin(), held.begin() + static_cast<long>(*whole));
        }
    }
}

void TMbapCodec::FeedRequests(const std::uint8_t* bytes, int size) {
    Hold(bytes, size);
}

std::optional<TMbapCodec::TRequest> TMbapCodec::TakeRequest(TBytes* dropped) {
    const std::optional<std::size_t> whole = WholeFrame(dropped);
    if (!whole) {
        return std::nullopt;
    }
    const std::uint16_t transaction = Word(held, 0);
    return TRequest{transaction, TakeRtu(*whole)};
}

void TMbapCodec::Frame(std::uint16_t transaction, std::uint8_t unit, const TBytes& pdu,
                       TBytes& frame) {
    frame.clear();
    if (pdu.empty() || pdu.size() > static_cast<std::size_t>(MaxFrame - HeaderSize)) {
        return;
    }
    const std::size_t length = pdu.size() + 1;
    const std::array<std::uint8_t, HeaderSize> header{
        static_cast<std::uint8_t>(transaction >> 8U),
        static_cast<std::uint8_t>(transaction & 0xFFU),
        0,
        0,
        static_cast<std::uint8_t>(length >> 8U),
        static_cast<std::uint8_t>(length & 0xFFU),
        unit};
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), pdu.begin(), pdu.end());
}

void TMbapCodec::Reset() {
    held.clear();
    outstanding.reset();
}
