#include "instrument/VarnelCmdManager.h"

#include "instrument/ModeList.h"
#include "instrument/float.h"
#include "platform/Crc16.h"
#include "platform/Exception.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::uint8_t slaveAddress = 10;
constexpr std::uint8_t readHoldingRegisters = 3;
constexpr std::uint8_t writeSingleRegister = 6;
constexpr std::uint16_t parametersCount = 23;
// Two bytes for each of the 23 registers; it must change together with parametersCount, or read
// replies are no longer recognised.
constexpr std::uint8_t readResponseByteCount = 46;
constexpr std::uint16_t displayedParamRegister = 40;
constexpr std::uint16_t limitVoltRegister = 42;
constexpr std::uint16_t limitAmpRegister = 44;
constexpr int displayP = 3;
constexpr int requestSize = 8;

// Bytes 0..5 given, the CRC goes into bytes 6 and 7 and into crcH/crcL.
std::unique_ptr<TFrame> SealRequest(std::uint8_t function, std::uint16_t first,
                                    std::uint16_t second) {
    auto frame = std::make_unique<TFrame>();
    frame->data[0] = slaveAddress;
    frame->data[1] = function;
    frame->data[2] = static_cast<std::uint8_t>(first >> 8);
    frame->data[3] = static_cast<std::uint8_t>(first & 0xFFu);
    frame->data[4] = static_cast<std::uint8_t>(second >> 8);
    frame->data[5] = static_cast<std::uint8_t>(second & 0xFFu);
    // The checksum covers bytes 0 to 5, so it is taken only once they are all filled in.
    const std::uint16_t crc = Crc16(frame->data.data(), 6);
    frame->crcH = static_cast<std::uint16_t>(crc >> 8);
    frame->crcL = static_cast<std::uint16_t>(crc & 0xFFu);
    frame->data[6] = static_cast<std::uint8_t>(frame->crcH);
    frame->data[7] = static_cast<std::uint8_t>(frame->crcL);
    frame->size = requestSize;
    return frame;
}

// Half a unit in the last place above the largest single: from here on the rounding to single
// would give infinity. Without FP traps the overflow is checked here and raised as an error.
const double singleOverflow =
    static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);

} // namespace

std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdReadParameters() const {
    return CreateCmdReadRegisters(0, parametersCount);
}

std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdWriteLimitVolt(int index) const {
    return CreateCmdWriteRegister(limitVoltRegister, index);
}

std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdWriteLimitAmp(int index) const {
    return CreateCmdWriteRegister(limitAmpRegister, index);
}

std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdWriteDisplayedParam(int index) const {
    return CreateCmdWriteRegister(displayedParamRegister, index);
}

std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdDisplayP() const {
    return CreateCmdWriteDisplayedParam(displayP);
}

bool TVarnelCmdManager::IsCmdReadParameters(const TFrame& cmd) const {
    return cmd.At(1) == readHoldingRegisters && cmd.At(2) == readResponseByteCount;
}

// True for any single-register write echo, the one for displayed parameter P included;
// IsCmdDisplayP is needed to tell that one apart.
bool TVarnelCmdManager::IsCmdChangeLimit(const TFrame& cmd) const {
    return cmd.At(1) == writeSingleRegister;
}

bool TVarnelCmdManager::IsCmdDisplayP(const TFrame& cmd) const {
    // The function code is not looked at: only this echo carries 00 28 00 03.
    return cmd.At(2) == 0x00 && cmd.At(3) == displayedParamRegister && cmd.At(4) == 0x00 &&
           cmd.At(5) == displayP;
}

// Entry n takes registers 2n and 2n + 1, so ten entries at most fit before the limit indexes in
// registers 21 and 22. One overflowing value raises and the whole array is lost.
TParameterArray TVarnelCmdManager::ParseParameters(const TFrame& cmd) const {
    const std::size_t count = TModeList::Catalogue().modes.size();
    TParameterArray parameters(count);
    for (std::size_t n = 0; n < count; ++n) {
        parameters[n] = GetParameter(cmd, static_cast<int>(n));
    }
    return parameters;
}

// Register r sits at bytes 3 + 2r and 4 + 2r, so this is the low byte of register 21; the high
// byte is ignored.
int TVarnelCmdManager::GetLimitIndexU(const TFrame& cmd) const {
    return cmd.At(46);
}

int TVarnelCmdManager::GetLimitIndexI(const TFrame& cmd) const {
    return cmd.At(48);
}

std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdReadRegisters(std::uint16_t start,
                                                                  std::uint16_t count) const {
    return SealRequest(readHoldingRegisters, start, count);
}

// A value of 65537 would go out as 1, and -1 as FF FF.
std::unique_ptr<TFrame> TVarnelCmdManager::CreateCmdWriteRegister(std::uint16_t reg,
                                                                  int value) const {
    // Only the low 16 bits of the value travel; no range test.
    return SealRequest(writeSingleRegister, reg, static_cast<std::uint16_t>(value & 0xFFFF));
}

float TVarnelCmdManager::GetParameter(const TFrame& cmd, int n) const {
    // The register with the higher address carries the upper half of the pattern.
    const double value =
        WordsToSingle(cmd.At(5 + 4 * n), cmd.At(6 + 4 * n), cmd.At(3 + 4 * n), cmd.At(4 + 4 * n));
    if (std::fabs(value) >= singleOverflow) {
        // The instrument's answer, not the program, is at fault: a drop the recorder rides out.
        throw TException(TFailureKind::BadAnswer, QStringLiteral("Floating point overflow"));
    }
    return static_cast<float>(value);
}
