#pragma once

#include <array>
#include <cstdint>
#include <random>

// The instrument behind the registers: what it measures, its ranges and its register map.
class TSimulatedInstrument {
public:
    static constexpr int VoltRangeCount = 7;
    static constexpr int AmpRangeCount = 4;
    // Register numbers as they go into requests.
    static constexpr int MeasuredRegisters = 23;
    static constexpr int VoltRangeRegister = 21;
    static constexpr int AmpRangeRegister = 22;
    static constexpr int DisplayRegister = 40;
    static constexpr int VoltRangeWrite = 42;
    static constexpr int AmpRangeWrite = 44;

    struct TSettings {
        double nominal = 230.0;
        double current = 1.5;
        double powerFactor = 0.87;
        double noise = 0.002;
        int voltRange = 4;
        int ampRange = 1;
        int autoRangeEvery = 0; // 0: the ranges change only when written
        std::uint64_t seed = 1;
    };

    explicit TSimulatedInstrument(const TSettings& settings);

    static bool IsReadable(int reg);
    static bool IsWritable(int reg);

    // A read of the measurement block is about to be answered: take a new measurement, and let
    // the instrument's own front panel change a range when its turn has come.
    void Measure();
    std::uint16_t Register(int reg) const;
    // Returns 0, or the Modbus exception code that refuses the write.
    int Write(int reg, std::uint16_t value);

    int VoltRange() const { return voltRange; }
    int AmpRange() const { return ampRange; }
    // Voltage, current, active power, apparent power, power factor, as sent.
    float Value(int quantity) const { return values[static_cast<std::size_t>(quantity)]; }

private:
    void Sample();
    void ChangeRangeByItself();

    TSettings settings;
    std::mt19937_64 random;
    std::array<float, 5> values{};
    int voltRange;
    int ampRange;
    std::uint16_t displayed = 0;
    int measurements = 0;
    bool nextAutoIsVolt = true;
};
