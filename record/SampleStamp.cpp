#include "record/SampleStamp.h"

#include <algorithm>

TSample TSampleStamp::Stamp(const std::vector<float>& values, double amperageLimit,
                            int voltageLimit, const QDateTime& now) {
    TSample sample;
    sample.time = now.toMSecsSinceEpoch();
    sample.utcOffset = UtcOffsetAt(now);
    std::copy_n(values.begin(), std::min(values.size(), sample.values.size()),
                sample.values.begin());
    sample.voltageLimit = voltageLimit;
    sample.amperageLimit = static_cast<float>(amperageLimit);
    return sample;
}

int TSampleStamp::UtcOffsetAt(const QDateTime& now) {
    // Asking the time zone reads /etc/localtime anew each time, once a poll; an offset changes
    // only at a quarter hour, so it is asked once in each.
    constexpr qint64 quarterHourMs = qint64{15} * 60 * 1000;
    const qint64 ms = now.toMSecsSinceEpoch();
    const qint64 quarter = ms / quarterHourMs - (ms % quarterHourMs < 0 ? 1 : 0);
    if (!offsetQuarter || *offsetQuarter != quarter) {
        offsetQuarter = quarter;
        utcOffset =
            now.timeSpec() == Qt::UTC ? now.toLocalTime().offsetFromUtc() : now.offsetFromUtc();
    }
    return utcOffset;
}
