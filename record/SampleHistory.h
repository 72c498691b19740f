#pragma once

#include "record/SampleSeries.h"

#include <cstddef>
#include <vector>

// The samples the chart can show: the last hour and no more, pruned on every append, so that
// its memory stays the same however long the panel polls.
class TSampleHistory {
public:
    static constexpr qint64 keepMs = qint64{60} * 60 * 1000;
    // Four a second over the hour: far above the one-a-second poll, and a bound even when the
    // times of the samples do not move as they should.
    static constexpr std::size_t maxSamples = std::size_t{4} * 60 * 60;
    // Two polls: two samples further apart than this have a gap between them (the line was out,
    // or nobody polled), which the chart shows as a break rather than a straight line.
    static constexpr qint64 maxStepMs = 2000;

    void Append(const TSample& sample);
    void Clear() { samples.Clear(); }

    const TSampleSeries& Samples() const { return samples; }
    // The position of the first sample at or after `time` (Samples().Size() when none is).
    std::size_t FirstAtOrAfter(qint64 time) const;
    // The positions from `first` on where an unbroken run of samples begins: `first` itself,
    // then every sample more than maxStepMs after the one before it.
    std::vector<std::size_t> RunStarts(std::size_t first) const;

    // The same for any samples in time order, such as a record read back: the first at or after
    // `time`, and the run starts in [first, last).
    static std::size_t FirstAtOrAfter(const TSampleSeries& samples, qint64 time);
    static std::vector<std::size_t> RunStarts(const TSampleSeries& samples, std::size_t first,
                                              std::size_t last);

private:
    TSampleSeries samples;
};
