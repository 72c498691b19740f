/*
 * Feeds a sample history with made-up times and checks what it keeps and finds. Appending is what
 * trims it: by age against the newest sample, by a cap on the count, and wholly when time runs
 * back. The lookups answer with indices into the samples still held, the oldest being 0. Times
 * come from the tests, so nothing depends on the real clock.
 */
#include "record/SampleHistory.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TSample At(qint64 time, float value = 0) {
    TSample sample;
    sample.time = time;
    sample.values[0] = value;
    return sample;
}

TEST(SampleHistory, KeepsTheLastHourAndNoMoreOverHoursOfPolls) {
    TSampleHistory history;
    const qint64 start = 1797493325123;
    std::size_t most = 0;
    // Six hours, one poll a second.
    for (qint64 t = 0; t < qint64{6} * 3600; ++t) {
        history.Append(At(start + t * 1000, static_cast<float>(t)));
        // Taken after each append, since the final size alone would not show an excess that a
        // later append trimmed.
        most = std::max(most, history.Samples().Size());
        const qint64 newest = history.Samples().Back().time;
        ASSERT_GE(history.Samples().Front().time, newest - TSampleHistory::keepMs);
    }
    // An hour of samples, both ends included.
    EXPECT_EQ(most, 3601u);
    EXPECT_EQ(history.Samples().Size(), 3601u);
    EXPECT_EQ(history.Samples().Back().values[0], static_cast<float>(6 * 3600 - 1));
}

TEST(SampleHistory, IsBoundedEvenWhenTimeStandsStill) {
    TSampleHistory history;
    for (std::size_t i = 0; i < 3 * TSampleHistory::maxSamples; ++i) {
        // Equal times never age out, so only the cap on the count can drop samples here.
        history.Append(At(1000));
    }
    EXPECT_EQ(history.Samples().Size(), TSampleHistory::maxSamples);
}

TEST(SampleHistory, StartsAgainWhenTheClockIsSetBack) {
    TSampleHistory history;
    for (qint64 t = 0; t < 10; ++t) {
        history.Append(At(100000 + t * 1000));
    }
    // The newest held time is 109000, so 50000 runs back: the ten older samples go and this one
    // stays alone.
    history.Append(At(50000, 7));
    ASSERT_EQ(history.Samples().Size(), 1u);
    EXPECT_EQ(history.Samples().Front().values[0], 7.0f);
}

TEST(SampleHistory, FindsTheFirstSampleOfASpan) {
    TSampleHistory history;
    for (qint64 t = 0; t < 10; ++t) {
        history.Append(At(t * 1000));
    }
    EXPECT_EQ(history.FirstAtOrAfter(-5), 0u);
    EXPECT_EQ(history.FirstAtOrAfter(3000), 3u);
    EXPECT_EQ(history.FirstAtOrAfter(3001), 4u);
    // With no sample late enough the answer is the size, one past the last index.
    EXPECT_EQ(history.FirstAtOrAfter(99999), 10u);
}

// Where the line breaks: a step of two polls is the line going on, a step longer than that is a
// gap; counted from the first sample asked for, whatever lies before it.
TEST(SampleHistory, ARunBreaksOnlyWhereTwoSamplesLieFurtherApartThanTwoPolls) {
    struct TCase {
        const char* name;
        std::vector<qint64> times;
        std::size_t first;
        std::vector<std::size_t> starts;
    };
    // In the fourth case 3001 - 1000 is 2001 ms, one over two polls, so index 2 starts a run.
    const std::vector<TCase> cases{
        {"empty", {}, 0, {}},
        {"one poll a second", {0, 1000, 2000, 3000}, 0, {0}},
        {"a step of exactly two polls", {0, 1000, 3000, 4000}, 0, {0}},
        {"a step a millisecond longer", {0, 1000, 3001, 4001}, 0, {0, 2}},
        {"a drop of ten seconds, then another", {0, 1000, 11000, 12000, 20000}, 0, {0, 2, 4}},
        {"the gap before the first asked for is no break", {0, 9000, 10000, 20000}, 1, {1, 3}},
        {"past the end", {0, 1000}, 2, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSampleHistory history;
        for (const qint64 t : c.times) {
            history.Append(At(1797493325123 + t));
        }
        EXPECT_EQ(history.RunStarts(c.first), c.starts);
    }
}

} // namespace
