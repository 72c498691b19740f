#pragma once

#include "record/Sample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

// Samples in the order they came, held close: a record of a month is 2.6 million of them, and
// the panel holds every row of each record it shows. They are kept in chunks of `chunkRows`, a
// column a field: the times as milliseconds after the chunk's first, and the five values; the
// offset from UTC and the ranges, which seldom change, once for each run of samples that share
// them. Nothing is copied as the series grows: a full chunk stays where it is and a new one is
// added.
class TSampleSeries {
    struct TChunk;

public:
    static constexpr std::size_t chunkShift = 12;
    static constexpr std::size_t chunkRows = std::size_t{1} << chunkShift;

    // Walks the series front to back, a chunk's columns at a time: what the chart's decimation
    // reads at every sample of the time on screen.
    class TCursor {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TSample;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TSample;

        TCursor() = default;
        TCursor(const TSampleSeries& series, std::size_t position);

        std::size_t Position() const { return position; }
        qint64 Time() const { return chunk->TimeAt(slot); }
        float Value(std::size_t quantity) const { return chunk->values[quantity][slot]; }
        TSample operator*() const { return series->At(position); }
        TCursor& operator++() {
            ++position;
            if (++slot == chunkRows) {
                Enter();
            }
            return *this;
        }
        TCursor operator++(int) {
            TCursor before = *this;
            ++*this;
            return before;
        }
        bool operator==(const TCursor& other) const { return position == other.position; }

    private:
        void Enter();

        const TSampleSeries* series = nullptr;
        std::size_t position = 0;
        const TChunk* chunk = nullptr;
        std::size_t slot = 0;
    };

    TSampleSeries();
    ~TSampleSeries();
    TSampleSeries(TSampleSeries&& other) noexcept;
    TSampleSeries& operator=(TSampleSeries&& other) noexcept;
    // A copy would hold a record twice: there is none.
    TSampleSeries(const TSampleSeries&) = delete;
    TSampleSeries& operator=(const TSampleSeries&) = delete;

    std::size_t Size() const { return count; }
    bool IsEmpty() const { return count == 0; }
    // The sample at `position`, whole.
    TSample At(std::size_t position) const;
    TSample Front() const { return At(0); }
    TSample Back() const { return At(count - 1); }
    qint64 Time(std::size_t position) const {
        std::size_t slot = 0;
        return ChunkOf(position, slot).TimeAt(slot);
    }
    float Value(std::size_t position, std::size_t quantity) const {
        std::size_t slot = 0;
        return ChunkOf(position, slot).values[quantity][slot];
    }

    // Raises std::bad_alloc when there is no room for it; the series is then as it was.
    void Append(const TSample& sample);
    // Lets the oldest sample go.
    void DropFront();
    void Clear();

    // What the series takes in memory, for a budget.
    std::size_t Bytes() const;

    // The same samples in time order, those of one time in the order they came. Raises
    // std::bad_alloc when there is no room for the second series.
    TSampleSeries SortedByTime() const;

    TCursor begin() const { return {*this, 0}; }
    TCursor end() const { return {*this, count}; }

private:
    struct TChunk {
        qint64 TimeAt(std::size_t slot) const {
            return wide ? wide[slot] : base + static_cast<qint64>(offsets[slot]);
        }
        // The time the offsets count from: the chunk's first sample's.
        qint64 base = 0;
        // Every time of the chunk in full, once one of them lies before its first sample's or
        // further after it than an offset reaches (a clock set back, a gap of seven weeks).
        std::unique_ptr<qint64[]> wide;
        std::array<std::uint32_t, chunkRows> offsets;
        std::array<std::array<float, chunkRows>, 5> values;
    };
    // What a run of samples shares, from the sample `first` of all ever appended on.
    struct TRun {
        std::size_t first = 0;
        int utcOffset = 0;
        int voltageLimit = 0;
        float amperageLimit = 0;
    };

    // The chunk that holds the sample at `position`, and its place there.
    const TChunk& ChunkOf(std::size_t position, std::size_t& slot) const {
        const std::size_t at = position + droppedInFirst;
        slot = at & (chunkRows - 1);
        return *chunks[at >> chunkShift];
    }
    const TRun& RunOf(std::size_t position) const;
    void AppendRun(const TSample& sample);

    std::vector<std::unique_ptr<TChunk>> chunks;
    std::vector<TRun> runs;
    // Samples let go from the front: those of the first chunk, and all since the start.
    std::size_t droppedInFirst = 0;
    std::size_t droppedInAll = 0;
    std::size_t count = 0;
};
