#pragma once

#include <QString>
#include <cstdint>
#include <random>

// When one kind of fault strikes: either the first `count` requests that faults may meet, or each
// of them with probability `rate`.
class TFaultRule {
public:
    // "N" is a count, "P%" a rate in percent. Returns false on anything else.
    bool Parse(const QString& text);

    bool IsSet() const { return count > 0 || rate > 0.0; }
    // `index` counts, from 1, the requests that faults may meet.
    bool Strikes(std::uint64_t index, std::mt19937_64& random) const;

private:
    std::uint64_t count = 0;
    double rate = 0.0;
};
