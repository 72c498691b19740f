#include "record/Decimator.h"

#include <algorithm>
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

// A sample a bucket gives: where it is, its time and value.
struct TPoint {
    std::size_t position;
    qint64 time;
    float value;
};

} // namespace

QList<QPointF> TDecimator::Decimate(const TSampleSeries& samples, std::size_t from, std::size_t to,
                                    std::size_t quantity, qint64 bucketMs) {
    QList<QPointF> points;
    to = std::min(to, samples.Size());
    if (from >= to) {
        return points;
    }
    // A cursor, not positions: each sample of the time on screen is read once, from its chunk.
    TSampleSeries::TCursor i(samples, from);
    while (i.Position() != to) {
        const auto [first, last] = BucketOf(i.Time(), bucketMs);
        TPoint low{i.Position(), i.Time(), i.Value(quantity)};
        TPoint high = low;
        for (++i; i.Position() != to; ++i) {
            const qint64 time = i.Time();
            if (time < first || time > last) {
                break;
            }
            const float value = i.Value(quantity);
            if (value < low.value) {
                low = {i.Position(), time, value};
            }
            if (value > high.value) {
                high = {i.Position(), time, value};
            }
        }
        const bool lowFirst = low.position <= high.position;
        for (const TPoint& k : {lowFirst ? low : high, lowFirst ? high : low}) {
            points.append(QPointF(static_cast<qreal>(k.time), static_cast<qreal>(k.value)));
            if (low.position == high.position) {
                break;
            }
        }
    }
    return points;
}

std::vector<QList<QPointF>> TDecimator::Pieces(const TSampleHistory& history, std::size_t first,
                                               std::size_t quantity, qint64 bucketMs) {
    return Pieces(history.Samples(), first, history.Samples().Size(), quantity, bucketMs);
}

std::vector<QList<QPointF>> TDecimator::Pieces(const TSampleSeries& samples, std::size_t first,
                                               std::size_t last, std::size_t quantity,
                                               qint64 bucketMs) {
    last = std::min(last, samples.Size());
    const std::vector<std::size_t> starts = TSampleHistory::RunStarts(samples, first, last);
    std::vector<QList<QPointF>> pieces;
    pieces.reserve(starts.size());
    for (std::size_t run = 0; run < starts.size(); ++run) {
        const std::size_t to = run + 1 < starts.size() ? starts[run + 1] : last;
        pieces.push_back(Decimate(samples, starts[run], to, quantity, bucketMs));
    }
    return pieces;
}
