#pragma once

#include "record/SampleHistory.h"

#include <QList>
#include <QPointF>
#include <cstddef>
#include <vector>

// What the chart draws of the history: a screen's width holds a few hundred points, so each
// bucket of time gives only its lowest and its highest sample, in their order, and a spike shows
// however long the span. Pure functions of the samples; x is the sample's time in milliseconds
// since the epoch, y its value.
class TDecimator {
public:
    // The samples [from, to) of catalogue position `quantity`, in buckets of `bucketMs` counted
    // from the epoch.
    static QList<QPointF> Decimate(const TSampleSeries& samples, std::size_t from, std::size_t to,
                                   std::size_t quantity, qint64 bucketMs);
    // The same for every sample from `first` on, one list per unbroken run: a gap breaks the
    // line, with no stroke from the last sample before it to the first after it.
    static std::vector<QList<QPointF>> Pieces(const TSampleHistory& history, std::size_t first,
                                              std::size_t quantity, qint64 bucketMs);
    // The same for the samples [first, last) of any samples in time order.
    static std::vector<QList<QPointF>> Pieces(const TSampleSeries& samples, std::size_t first,
                                              std::size_t last, std::size_t quantity,
                                              qint64 bucketMs);
};
