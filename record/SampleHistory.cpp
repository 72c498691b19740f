/*
 * Keeps a sliding window of the newest samples and answers two questions about it: where a moment
 * falls, and where gaps split the samples into runs. Append keeps the times from ever going
 * backwards, which the binary search relies on. The static queries take any series in time order,
 * and the member ones pass them the window.
 */
#include "record/SampleHistory.h"

#include <algorithm>
#include <cstddef>

void TSampleHistory::Append(const TSample& sample) {
    // A clock set back would fold the time axis over itself: the history starts again.
    if (!samples.IsEmpty() && sample.time < samples.Time(samples.Size() - 1)) {
        samples.Clear();
    }
    samples.Append(sample);
    // The sample just added is never older than itself, so it stays; one exactly keepMs old stays
    // too.
    while (!samples.IsEmpty() &&
           (samples.Time(0) < sample.time - keepMs || samples.Size() > maxSamples)) {
        samples.DropFront();
    }
}

std::size_t TSampleHistory::FirstAtOrAfter(qint64 time) const {
    return FirstAtOrAfter(samples, time);
}

std::vector<std::size_t> TSampleHistory::RunStarts(std::size_t first) const {
    return RunStarts(samples, first, samples.Size());
}

std::size_t TSampleHistory::FirstAtOrAfter(const TSampleSeries& samples, qint64 time) {
    std::size_t low = 0;
    std::size_t high = samples.Size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (samples.Time(middle) < time) {
            low = middle + 1;
        } else {
            // An equal time lowers high, so duplicates give the first of them: for times 10, 20,
            // 20, 30 and `time` 20, high goes 4, 2, 1 and the answer is 1.
            high = middle;
        }
    }
    return low;
}

std::vector<std::size_t> TSampleHistory::RunStarts(const TSampleSeries& samples, std::size_t first,
                                                   std::size_t last) {
    std::vector<std::size_t> starts;
    last = std::min(last, samples.Size());
    if (first >= last) {
        return starts;
    }
    starts.push_back(first);
    // Walked with a cursor: the chart asks for the hour's runs at every poll.
    TSampleSeries::TCursor it(samples, first);
    qint64 before = it.Time();
    for (++it; it.Position() < last; ++it) {
        const qint64 time = it.Time();
        // Steps of 1000 and 2000 stay in the run; 2001 starts a new one.
        if (time - before > maxStepMs) {
            starts.push_back(it.Position());
        }
        before = time;
    }
    return starts;
}
