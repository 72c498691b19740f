#include "record/SampleSeries.h"

#include <bit>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <random>

// The series against the plainest container of whole samples, under what the chart's history
// and a record read back do to it: appends across chunks, the front let go, a clear, times that
// run back or leap further than an offset reaches, ranges and offsets that change.
namespace {

void ExpectSame(const TSampleSeries& series, const std::deque<TSample>& plain) {
    ASSERT_EQ(series.Size(), plain.size());
    ASSERT_EQ(series.IsEmpty(), plain.empty());
    std::size_t i = 0;
    for (auto cursor = series.begin(); cursor != series.end(); ++cursor, ++i) {
        const TSample& want = plain[i];
        ASSERT_EQ(cursor.Time(), want.time) << i;
        ASSERT_EQ(series.Time(i), want.time) << i;
        const TSample got = *cursor;
        ASSERT_EQ(got.utcOffset, want.utcOffset) << i;
        ASSERT_EQ(got.voltageLimit, want.voltageLimit) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.amperageLimit),
                  std::bit_cast<std::uint32_t>(want.amperageLimit))
            << i;
        for (std::size_t n = 0; n < want.values.size(); ++n) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(cursor.Value(n)),
                      std::bit_cast<std::uint32_t>(want.values[n]))
                << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(series.Value(i, n)),
                      std::bit_cast<std::uint32_t>(want.values[n]))
                << i;
        }
    }
    EXPECT_EQ(i, plain.size());
}

struct TStepCase {
    const char* what;
    // Milliseconds from one sample to the next, picked at random from these.
    std::vector<qint64> steps;
    // One sample in so many changes its ranges or offset; 0 never.
    int changeEvery;
};

TEST(SampleSeries, HoldsWhatAPlainContainerHoldsUnderEveryUse) {
    const TStepCase cases[] = {
        {"a poll a second", {1000, 999, 1001}, 0},
        {"ranges that follow the instrument", {1000}, 7},
        {"a clock set back now and then", {1000, 1000, 1000, -3'600'000}, 50},
        {"gaps past what an offset reaches", {1000, qint64{60} * 24 * 3600 * 1000}, 0},
        {"every time the same", {0}, 1},
    };
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> pick(0, c.steps.size() - 1);
        std::uniform_real_distribution<float> value(-1e6f, 1e6f);
        TSampleSeries series;
        std::deque<TSample> plain;
        TSample sample;
        sample.time = 1'797'493'325'123;
        sample.utcOffset = 3 * 3600;
        sample.voltageLimit = 300;
        sample.amperageLimit = 2.5f;
        // Three chunks and more, then the front let go past a chunk's end, then more again.
        for (int phase = 0; phase < 3; ++phase) {
            for (std::size_t i = 0; i < 3 * TSampleSeries::chunkRows + 5; ++i) {
                sample.time += c.steps[pick(random)];
                for (float& v : sample.values) {
                    v = value(random);
                }
                if (c.changeEvery > 0 && i % static_cast<std::size_t>(c.changeEvery) == 0) {
                    sample.voltageLimit = sample.voltageLimit == 300 ? 30 : 300;
                    sample.amperageLimit = sample.amperageLimit == 2.5f ? 0.25f : 2.5f;
                    sample.utcOffset = sample.utcOffset == 3 * 3600 ? -(9 * 3600 + 1800) : 3 * 3600;
                }
                series.Append(sample);
                plain.push_back(sample);
            }
            ExpectSame(series, plain);
            for (std::size_t i = 0;
                 i < TSampleSeries::chunkRows + 3 * static_cast<std::size_t>(phase); ++i) {
                series.DropFront();
                plain.pop_front();
            }
            ExpectSame(series, plain);
        }
        while (!plain.empty()) {
            series.DropFront();
            plain.pop_front();
        }
        ExpectSame(series, plain);
        series.Append(sample);
        plain.push_back(sample);
        ExpectSame(series, plain);
        series.Clear();
        plain.clear();
        ExpectSame(series, plain);
    }
}

// Sorted by time as std::stable_sort sorts whole samples; a move hands the rows over.
TEST(SampleSeries, SortsByTimeKeepingTheOrderOfEqualTimes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> time(0, 5000);
    TSampleSeries series;
    std::deque<TSample> plain;
    for (std::size_t i = 0; i < 2 * TSampleSeries::chunkRows + 100; ++i) {
        TSample sample;
        sample.time = 1'797'493'325'000 + time(random) * 1000;
        sample.values[0] = static_cast<float>(i);
        sample.voltageLimit = i % 3 == 0 ? 30 : 300;
        series.Append(sample);
        plain.push_back(sample);
    }
    std::stable_sort(plain.begin(), plain.end(),
                     [](const TSample& a, const TSample& b) { return a.time < b.time; });
    TSampleSeries sorted = series.SortedByTime();
    ExpectSame(sorted, plain);
    const TSampleSeries moved(std::move(sorted));
    ExpectSame(moved, plain);
}

} // namespace
