#pragma once

#include <QtGlobal>
#include <array>

// One accepted read response as the record and the chart keep it.
struct TSample {
    // Milliseconds since the epoch, and the local offset from UTC in seconds at that moment:
    // the record writes local time with its offset, the chart plots local wall-clock time.
    qint64 time = 0;
    int utcOffset = 0;
    // By catalogue position.
    std::array<float, 5> values{};
    // The ranges in force when the response was taken: volts and amperes.
    int voltageLimit = 0;
    float amperageLimit = 0;
};
