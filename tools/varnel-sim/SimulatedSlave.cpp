/*
 * Checks a received RTU frame, then reads or writes the instrument's registers and builds the
 * reply. Accepts must pass before Answer or Exception is called, as these use the function byte
 * without checking the size. Replies built here get their CRC last, over all the bytes before it.
 */
#include "tools/varnel-sim/SimulatedSlave.h"

#include "platform/Crc16.h"
#include "tools/varnel-sim/SimulatedInstrument.h"

namespace {

constexpr int ReadHoldingRegisters = 3;
constexpr int WriteSingleRegister = 6;
// Function 3 reads at most this many registers in one request.
constexpr int MaxReadCount = 125;

// High byte first, as Modbus sends it: 0x01 0x2C gives 300. The caller makes sure that `at + 1` is
// inside the frame.
int Word(const TSimulatedSlave::TBytes& frame, std::size_t at) {
    return frame[at] << 8 | frame[at + 1];
}

} // namespace

// The instrument is held by reference, so it must outlive the slave.
TSimulatedSlave::TSimulatedSlave(TSimulatedInstrument& m, int a) : model(m), address(a) {}

bool TSimulatedSlave::Accepts(const TBytes& request) const {
    // Address, function and the two CRC bytes at least.
    if (request.size() < 4 || request[0] != address)
        return false;
    const std::size_t body = request.size() - 2;
    // The CRC as Crc16 gives it: its high byte is the one on the wire first.
    const std::uint16_t crc = Crc16(request.data(), static_cast<std::uint16_t>(body));
    return request[body] == (crc >> 8) && request[body + 1] == (crc & 0xFF);
}

TSimulatedSlave::TBytes TSimulatedSlave::Answer(const TBytes& request) {
    switch (request[1]) {
    case ReadHoldingRegisters:
        return ReadHolding(request);
    case WriteSingleRegister:
        return WriteSingle(request);
    default:
        return Exception(request, 1);
    }
}

TSimulatedSlave::TBytes TSimulatedSlave::Exception(const TBytes& request, int code) const {
    // The high bit marks a refusal: function 3 comes back as 0x83.
    TBytes answer{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(request[1] | 0x80),
                  static_cast<std::uint8_t>(code)};
    AppendCrc16(answer);
    return answer;
}

TSimulatedSlave::TBytes TSimulatedSlave::ReadHolding(const TBytes& request) {
    if (request.size() != 8)
        return {};
    const int start = Word(request, 2);
    const int count = Word(request, 4);
    if (count < 1 || count > MaxReadCount)
        return Exception(request, 3);
    // The whole range is checked before measuring, so a refused read neither takes a measurement
    // nor moves the auto-range count on. Registers 20 to 24 fail at 23, for instance.
    for (int reg = start; reg < start + count; ++reg)
        if (!TSimulatedInstrument::IsReadable(reg))
            return Exception(request, 2);
    // A read that touches the measurements gets a fresh one, and all of it from one moment.
    if (start < TSimulatedInstrument::MeasuredRegisters)
        model.Measure();
    // At most 2 * 125 = 250, so the byte count fits its one byte.
    TBytes answer{static_cast<std::uint8_t>(address), ReadHoldingRegisters,
                  static_cast<std::uint8_t>(2 * count)};
    for (int reg = start; reg < start + count; ++reg) {
        const std::uint16_t value = model.Register(reg);
        answer.push_back(static_cast<std::uint8_t>(value >> 8));
        answer.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    AppendCrc16(answer);
    return answer;
}

TSimulatedSlave::TBytes TSimulatedSlave::WriteSingle(const TBytes& request) {
    if (request.size() != 8)
        return {};
    const int reg = Word(request, 2);
    if (!TSimulatedInstrument::IsWritable(reg))
        return Exception(request, 2);
    // Zero means the write was taken; a range index that is too high gives 3.
    if (const int code = model.Write(reg, static_cast<std::uint16_t>(Word(request, 4))))
        return Exception(request, code);
    // A successful write is confirmed by echoing the request, whose CRC is still right.
    return request;
}
