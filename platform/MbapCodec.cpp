#include "platform/MbapCodec.h"

#include <algorithm>

namespace {

constexpr int HeaderSize = 7;

// CRC-16/MODBUS, low byte first on the wire: a gateway's answer gets the CRC the line would have
// carried, so that the link takes it as a line's frame. The link's CRC check therefore checks
// nothing of a TCP answer (TCP has its own checksum under it). What does check one is Feed here
// (the transaction id, the protocol, the length the header gives) and the link's
// TDeviceInterface::Answers (the unit, the function, the length against the request and the
// answer's own byte count).
void AppendCrc(TMbapCodec::TBytes& frame) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1U) ^ 0xA001U)
                                  : static_cast<std::uint16_t>(crc >> 1U);
        }
    }
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8U));
}

std::uint16_t Word(const TMbapCodec::TBytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8U) | bytes[at + 1]);
}

} // namespace

TMbapCodec::TBytes TMbapCodec::Encode(const std::uint8_t* rtu, int size) {
    if (rtu == nullptr || size < 4 || size - 3 > MaxFrame - HeaderSize) {
        return {};
    }
    const std::uint16_t transaction = nextTransaction++;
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
    outstanding = transaction;
    return frame;
}

void TMbapCodec::Feed(const std::uint8_t* bytes, int size, TBytes& rtu) {
    if (bytes != nullptr && size > 0) {
        held.insert(held.end(), bytes, bytes + size);
    }
    while (held.size() >= HeaderSize) {
        const std::uint16_t protocol = Word(held, 2);
        const std::uint16_t length = Word(held, 4);
        // The length counts the unit id and a PDU of at least a function code.
        if (protocol != 0 || length < 2 || length > MaxFrame - HeaderSize + 1) {
            droppedBytes += held.size();
            held.clear();
            return;
        }
        const std::size_t whole = 6U + length;
        if (held.size() < whole) {
            return;
        }
        const std::uint16_t transaction = Word(held, 0);
        if (outstanding && transaction == *outstanding) {
            outstanding.reset();
            TBytes frame(held.begin() + 6, held.begin() + static_cast<long>(whole));
            AppendCrc(frame);
            rtu.insert(rtu.end(), frame.begin(), frame.end());
        } else {
            ++staleAnswers;
        }
        held.erase(held.begin(), held.begin() + static_cast<long>(whole));
    }
}

void TMbapCodec::Reset() {
    held.clear();
    outstanding.reset();
}
