#pragma once

#include <cstdint>
#include <vector>

class TSimulatedInstrument;

// The instrument's Modbus RTU dialect on the slave side: which frames it takes, and what it
// answers to them.
class TSimulatedSlave {
public:
    using TBytes = std::vector<std::uint8_t>;

    TSimulatedSlave(TSimulatedInstrument& model, int address);

    // A whole frame for this slave with a sound CRC. Anything else is left unanswered.
    bool Accepts(const TBytes& request) const;
    // The answer to an accepted request; empty when the request is malformed and a real slave
    // would stay silent.
    TBytes Answer(const TBytes& request);
    // The exception response with `code` to an accepted request.
    TBytes Exception(const TBytes& request, int code) const;

private:
    TBytes ReadHolding(const TBytes& request);
    TBytes WriteSingle(const TBytes& request);

    TSimulatedInstrument& model;
    int address;
};
