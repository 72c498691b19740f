#include "record/SampleHistory.h"

#include <algorithm>

void TSampleHistory::Append(const TSample& sample) {
    // A clock set back would fold the time axis over itself: the history starts again.
    if (!samples.empty() && sample.time < samples.back().time) {
        samples.clear();
    }
    samples.push_back(sample);
    while (!samples.empty() &&
           (samples.front().time < sample.time - keepMs || samples.size() > maxSamples)) {
        samples.pop_front();
    }
}

std::size_t TSampleHistory::FirstAtOrAfter(qint64 time) const {
    const auto found =
        std::lower_bound(samples.begin(), samples.end(), time,
                         [](const TSample& sample, qint64 value) { return sample.time < value; });
    return static_cast<std::size_t>(found - samples.begin());
}

std::vector<std::size_t> TSampleHistory::RunStarts(std::size_t first) const {
    std::vector<std::size_t> starts;
    for (std::size_t i = first; i < samples.size(); ++i) {
        if (i == first || samples[i].time - samples[i - 1].time > maxStepMs) {
            starts.push_back(i);
        }
    }
    return starts;
}
