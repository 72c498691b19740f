#pragma once

#include "record/Sample.h"

#include <QDateTime>
#include <optional>
#include <vector>

// Turns an accepted reading into a sample at the time it was taken: the local offset from UTC
// comes with it, as the record writes it.
class TSampleStamp {
public:
    TSample Stamp(const std::vector<float>& values, double amperageLimit, int voltageLimit,
                  const QDateTime& now);

private:
    int UtcOffsetAt(const QDateTime& now);

    // The local offset from UTC in seconds, and the quarter hour since the epoch it was asked in.
    int utcOffset = 0;
    std::optional<qint64> offsetQuarter;
};
