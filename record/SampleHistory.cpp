#include "record/SampleHistory.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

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
    return FirstAtOrAfter(samples, time);
}

std::vector<std::size_t> TSampleHistory::RunStarts(std::size_t first) const {
    return RunStarts(samples, first, samples.size());
}

std::size_t TSampleHistory::FirstAtOrAfter(const std::deque<TSample>& samples, qint64 time) {
    const auto found =
        std::lower_bound(samples.begin(), samples.end(), time,
                         [](const TSample& sample, qint64 value) { return sample.time < value; });
    return static_cast<std::size_t>(found - samples.begin());
}

std::vector<std::size_t> TSampleHistory::RunStarts(const std::deque<TSample>& samples,
                                                   std::size_t first, std::size_t last) {
    std::vector<std::size_t> starts;
    last = std::min(last, samples.size());
    if (first >= last) {
        return starts;
    }
    starts.push_back(first);
    // Walked with iterators: the chart asks for the hour's runs at every poll, and a deque's
    // indexing costs a division a step.
    const auto end = samples.begin() + static_cast<std::ptrdiff_t>(last);
    auto before = samples.begin() + static_cast<std::ptrdiff_t>(first);
    std::size_t index = first;
    for (auto it = std::next(before); it != end; before = it++) {
        ++index;
        if (it->time - before->time > maxStepMs) {
            starts.push_back(index);
        }
    }
    return starts;
}
