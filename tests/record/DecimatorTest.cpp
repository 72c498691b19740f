#include "record/Decimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

TSample At(qint64 time, float value) {
    TSample sample;
    sample.time = time;
    sample.values[2] = value;
    return sample;
}

TSampleSeries Series(const std::vector<TSample>& samples) {
    TSampleSeries series;
    for (const TSample& sample : samples) {
        series.Append(sample);
    }
    return series;
}

TSampleSeries Series(const std::vector<std::pair<qint64, float>>& points) {
    std::vector<TSample> samples;
    samples.reserve(points.size());
    for (const auto& [time, value] : points) {
        samples.push_back(At(time, value));
    }
    return Series(samples);
}

// The same answer worked out another way: the samples, held plainly, grouped by bucket, each
// group's first lowest and first highest taken by the standard algorithms.
QList<QPointF> Oracle(const std::vector<TSample>& samples, qint64 bucketMs) {
    std::map<qint64, std::vector<std::size_t>> buckets;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        buckets[samples[i].time / bucketMs].push_back(i);
    }
    QList<QPointF> points;
    for (const auto& [bucket, members] : buckets) {
        const auto byValue = [&](std::size_t a, std::size_t b) {
            return samples[a].values[2] < samples[b].values[2];
        };
        const std::size_t low = *std::min_element(members.begin(), members.end(), byValue);
        const std::size_t high = *std::max_element(members.begin(), members.end(), byValue);
        for (const std::size_t k : {std::min(low, high), std::max(low, high)}) {
            points.append(QPointF(static_cast<qreal>(samples[k].time), samples[k].values[2]));
            if (low == high) {
                break;
            }
        }
    }
    return points;
}

struct TBucketCase {
    const char* name;
    std::vector<std::pair<qint64, float>> samples;
    QList<QPointF> points;
};

class DecimatorBuckets : public testing::TestWithParam<TBucketCase> {};

TEST_P(DecimatorBuckets, KeepEachBucketsLowestAndHighestInTheirOrder) {
    const TSampleSeries samples = Series(GetParam().samples);
    EXPECT_EQ(TDecimator::Decimate(samples, 0, samples.Size(), 2, 1000), GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimatorBuckets,
    testing::Values(
        TBucketCase{"Empty", {}, {}},
        TBucketCase{"OneSampleABucket", {{0, 1}, {1000, 2}}, {{0, 1}, {1000, 2}}},
        TBucketCase{
            "ASpikeInABucketIsKept", {{0, 5}, {200, 5}, {400, 90}, {600, 5}}, {{0, 5}, {400, 90}}},
        TBucketCase{"HighBeforeLow", {{0, 3}, {300, 9}, {600, 1}}, {{300, 9}, {600, 1}}},
        TBucketCase{"AFlatBucketGivesOnePoint", {{0, 4}, {500, 4}, {999, 4}}, {{0, 4}}},
        TBucketCase{"TiesTakeTheFirst", {{0, 4}, {100, 7}, {200, 7}, {300, 4}}, {{0, 4}, {100, 7}}},
        // Division rounds towards zero: the bucket of 0 runs from -999 to 999 ms.
        TBucketCase{"BeforeTheEpoch",
                    {{-1500, 1}, {-1000, 2}, {-999, 3}, {-1, 4}, {999, 5}, {1000, 6}},
                    {{-1500, 1}, {-1000, 2}, {-999, 3}, {999, 5}, {1000, 6}}}),
    [](const testing::TestParamInfo<TBucketCase>& info) { return std::string(info.param.name); });

TEST(DecimatorTest, AgreesWithTheOracleOnNoisySamples) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-10, 10);
    std::uniform_int_distribution<int> step(1, 700);
    std::vector<TSample> samples;
    qint64 time = 1'700'000'000'000;
    // Over several chunks of the series, so that buckets straddle them.
    for (int i = 0; i < 20000; ++i) {
        time += step(random);
        samples.push_back(At(time, value(random)));
    }
    const TSampleSeries series = Series(samples);
    for (const qint64 bucketMs : {100, 1000, 6000}) {
        EXPECT_EQ(TDecimator::Decimate(series, 0, series.Size(), 2, bucketMs),
                  Oracle(samples, bucketMs))
            << bucketMs;
    }
}

TEST(DecimatorTest, AGapBreaksTheLineIntoPieces) {
    TSampleHistory history;
    for (const qint64 time : {1000, 2000, 3000, 9000, 10000, 20000}) {
        history.Append(At(time, static_cast<float>(time) / 1000));
    }
    const std::vector<QList<QPointF>> pieces = TDecimator::Pieces(history, 1, 2, 1000);
    const std::vector<QList<QPointF>> expected{
        {{2000, 2}, {3000, 3}}, {{9000, 9}, {10000, 10}}, {{20000, 20}}};
    EXPECT_EQ(pieces, expected);
    EXPECT_TRUE(TDecimator::Pieces(history, 6, 2, 1000).empty());
}

} // namespace
