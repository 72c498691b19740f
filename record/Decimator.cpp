#include "record/Decimator.h"

#include <algorithm>

QList<QPointF> TDecimator::Decimate(const std::deque<TSample>& samples, std::size_t from,
                                    std::size_t to, std::size_t quantity, qint64 bucketMs) {
    QList<QPointF> points;
    to = std::min(to, samples.size());
    std::size_t i = from;
    while (i < to) {
        const qint64 bucket = samples[i].time / bucketMs;
        std::size_t low = i;
        std::size_t high = i;
        std::size_t j = i + 1;
        for (; j < to && samples[j].time / bucketMs == bucket; ++j) {
            if (samples[j].values[quantity] < samples[low].values[quantity]) {
                low = j;
            }
            if (samples[j].values[quantity] > samples[high].values[quantity]) {
                high = j;
            }
        }
        for (const std::size_t k : {std::min(low, high), std::max(low, high)}) {
            points.append(QPointF(static_cast<qreal>(samples[k].time),
                                  static_cast<qreal>(samples[k].values[quantity])));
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
