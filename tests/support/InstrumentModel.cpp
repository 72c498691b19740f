/*
 * Builds the Modbus RTU frames of a simulated instrument and answers requests with them. Answer()
 * drops damaged frames, then returns either the register block or an echo of the write. Range
 * indices taken from a write are kept in the model, so the next read response shows them.
 */
#include "tests/support/InstrumentModel.h"
#include "tests/support/BitwiseCrc.h"

#include <bit>

namespace {
void AppendWord(QByteArray& bytes, std::uint16_t word) {
    bytes.append(static_cast<char>(word >> 8));
    bytes.append(static_cast<char>(word & 0xFF));
}
} // namespace

QByteArray TInstrumentModel::Sealed(QByteArray body) {
    // With the CRC appended low byte first, the CRC of the whole frame comes out as zero, which is
    // what Answer() tests.
    const std::uint16_t crc = BitwiseModbusCrc(body);
    body.append(static_cast<char>(crc & 0xFF));
    body.append(static_cast<char>(crc >> 8));
    return body;
}

QByteArray TInstrumentModel::ReadRequest() {
    QByteArray body("\x0A\x03", 2);
    AppendWord(body, 0);
    AppendWord(body, 23);
    return Sealed(body);
}

QByteArray TInstrumentModel::WriteRequest(int reg, int value) {
    QByteArray body("\x0A\x06", 2);
    AppendWord(body, static_cast<std::uint16_t>(reg));
    AppendWord(body, static_cast<std::uint16_t>(value));
    return Sealed(body);
}

std::array<std::uint16_t, 23> TInstrumentModel::Registers(const std::array<float, 5>& values,
                                                          int voltIndex, int ampIndex) {
    std::array<std::uint16_t, 23> registers{};
    for (std::size_t n = 0; n < values.size(); ++n) {
        const auto bits = std::bit_cast<std::uint32_t>(values[n]);
        // The lower address carries the lower half of the pattern.
        registers[2 * n] = static_cast<std::uint16_t>(bits & 0xFFFF);
        // 220.5f has the pattern 0x435C8000, so register 0 gets 0x8000 and register 1 gets 0x435C.
        // Five values fill registers 0 to 9; 10 to 20 stay zero.
        registers[2 * n + 1] = static_cast<std::uint16_t>(bits >> 16);
    }
    registers[21] = static_cast<std::uint16_t>(voltIndex);
    registers[22] = static_cast<std::uint16_t>(ampIndex);
    return registers;
}

QByteArray TInstrumentModel::ReadResponse() const {
    // The byte count 0x2E is 46, two for each of the 23 registers; it must change if their number
    // does.
    QByteArray body("\x0A\x03\x2E", 3);
    for (std::uint16_t word : Registers(values, voltIndex, ampIndex)) {
        AppendWord(body, word);
    }
    return Sealed(body);
}

QByteArray TInstrumentModel::Answer(const QByteArray& request) {
    if (!answering || request.size() != 8 || BitwiseModbusCrc(request) != 0) {
        return {};
    }
    if (request == ReadRequest()) {
        return ReadResponse();
    }
    if (request.at(1) == 6) {
        const int reg = static_cast<std::uint8_t>(request.at(3));
        // The casts matter where char is signed: a byte of 0xFF would otherwise count as -1.
        const int value = static_cast<std::uint8_t>(request.at(4)) * 256 +
                          static_cast<std::uint8_t>(request.at(5));
        if (followsRanges && reg == 42) {
            voltIndex = value;
        }
        if (followsRanges && reg == 44) {
            ampIndex = value;
        }
        return request;
    }
    // A sound frame that is neither the one known read nor a write gets no reply, just like a
    // damaged one.
    return {};
}
