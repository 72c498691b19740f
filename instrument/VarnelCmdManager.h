#pragma once

#include "link/Frame.h"

#include <cstdint>
#include <memory>
#include <vector>

// One single-precision value per catalogue entry, decoded from a read response.
using TParameterArray = std::vector<float>;

// The instrument's Modbus dialect: builds its requests and reads its responses. Stateless.
class TVarnelCmdManager {
public:
    std::unique_ptr<TFrame> CreateCmdReadParameters() const;
    std::unique_ptr<TFrame> CreateCmdWriteLimitVolt(int index) const;
    std::unique_ptr<TFrame> CreateCmdWriteLimitAmp(int index) const;
    std::unique_ptr<TFrame> CreateCmdWriteDisplayedParam(int index) const;
    std::unique_ptr<TFrame> CreateCmdDisplayP() const;

    bool IsCmdReadParameters(const TFrame& cmd) const;
    bool IsCmdChangeLimit(const TFrame& cmd) const;
    bool IsCmdDisplayP(const TFrame& cmd) const;

    // Raises "Floating point overflow" when a value's exponent field is 255.
    TParameterArray ParseParameters(const TFrame& cmd) const;
    int GetLimitIndexU(const TFrame& cmd) const;
    int GetLimitIndexI(const TFrame& cmd) const;

private:
    std::unique_ptr<TFrame> CreateCmdReadRegisters(std::uint16_t start, std::uint16_t count) const;
    std::unique_ptr<TFrame> CreateCmdWriteRegister(std::uint16_t reg, int value) const;
    float GetParameter(const TFrame& cmd, int n) const;
};
