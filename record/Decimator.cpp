#include "record/Decimator.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The times that share `time`'s bucket, time / bucketMs, from the first to the last: a sample
// is then placed by two comparisons rather than a division, at each of an hour's samples for
// each line at every reading.
std::pair<qint64, qint64> BucketOf(qint64 time, qint64 bucketMs) {
    const qint64 bucket = time / bucketMs;
    const qint64 start = bucket * bucketMs;
    if (bucket > 0) {
        return {start, start + (bucketMs - 1)};
    }
    // Division rounds towards zero: bucket 0 reaches both ways, a negative one ends at its start.
    if (bucket < 0) {
        return {start - (bucketMs - 1), start};
    }
    return {-(bucketMs - 1), bucketMs - 1};
}

} // namespace

QList<QPointF> TDecimator::Decimate(const std::deque<TSample>& samples, std::size_t from,
                                    std::size_t to, std::size_t quantity, qint64 bucketMs) {
    QList<QPointF> points;
    to = std::min(to, samples.size());
    if (from >= to) {
        return points;
    }
    // Iterators, not indices: a deque's index costs a division of its own.
    const auto end = samples.begin() + static_cast<std::ptrdiff_t>(to);
    auto i = samples.begin() + static_cast<std::ptrdiff_t>(from);
    while (i != end) {
        const auto [first, last] = BucketOf(i->time, bucketMs);
        auto low = i;
        auto high = i;
        auto j = std::next(i);
        for (; j != end && j->time >= first && j->time <= last; ++j) {
            if (j->values[quantity] < low->values[quantity]) {
                low = j;
            }
            if (j->values[quantity] > high->values[quantity]) {
                high = j;
            }
        }
        for (const auto& k : {std::min(low, high), std::max(low, high)}) {
            points.append(
                QPointF(static_cast<qreal>(k->time), static_cast<qreal>(k->values[quantity])));
            if (low == high) {
                break;
            }
        }
        i = j;
    }
    return points;
}

std::vector<QList<QPointF>> TDecimator::Pieces(const TSampleHistory& history, std::size_t first,
                                               std::size_t quantity, qint64 bucketMs) {
    return Pieces(history.Samples(), first, history.Samples().size(), quantity, bucketMs);
}

std::vector<QList<QPointF>> TDecimator::Pieces(const std::deque<TSample>& samples,
                                               std::size_t first, std::size_t last,
                                               std::size_t quantity, qint64 bucketMs) {
    last = std::min(last, samples.size());
    const std::vector<std::size_t> starts = TSampleHistory::RunStarts(samples, first, last);
    std::vector<QList<QPointF>> pieces;
    pieces.reserve(starts.size());
    for (std::size_t run = 0; run < starts.size(); ++run) {
        const std::size_t to = run + 1 < starts.size() ? starts[run + 1] : last;
        pieces.push_back(Decimate(samples, starts[run], to, quantity, bucketMs));
    }
    return pieces;
}
