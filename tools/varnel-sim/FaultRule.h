#pragma once

#include <QString>
#include <cstdint>
#include <random>

// When one kind of fault strikes: either a run of `count` consecutive requests, or each request
// with probability `rate`, in both cases from request number `start` on (requests count from 1).
class TFaultRule {
public:
    // "N" is a count, "P%" a rate in percent. Returns false on anything else.
    bool Parse(const QString& text);

    bool IsSet() const { return count > 0 || rate > 0.0; }
    bool Strikes(std::uint64_t request, std::uint64_t start, std::mt19937_64& random) const;

private:
    std::uint64_t count = 0;
    double rate = 0.0;
};
