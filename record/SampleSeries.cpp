/*
 * Stores samples in chunks of chunkRows rows, their times as 32-bit offsets from the chunk's first
 * time, and keeps the UTC offset and the limits apart, once per run of samples that share them.
 * Append writes at the back, DropFront takes from the front, and At joins chunk and run into a
 * sample again. Positions count from the oldest sample held, while runs are keyed by a serial that
 * counts dropped samples too, so a drop renumbers no run.
 */
#include "record/SampleSeries.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace {

// Room for one more, grown by half again as a vector grows, so that an append that cannot have
// it fails before anything is changed.
template <typename T> void MakeRoomForOne(std::vector<T>& items) {
    // Capacity goes 0, 8, 16, 24, 36; the push_back that follows then has no need to allocate.
    if (items.size() == items.capacity()) {
        items.reserve(items.capacity() + std::max<std::size_t>(items.capacity() / 2, 8));
    }
}

} // namespace

TSampleSeries::TCursor::TCursor(const TSampleSeries& series, std::size_t position)
    : series(&series), position(position) {
    Enter();
}

void TSampleSeries::TCursor::Enter() {
    if (position < series->count) {
        chunk = &series->ChunkOf(position, slot);
    } else {
        chunk = nullptr;
        slot = 0;
    }
}

TSampleSeries::TSampleSeries() = default;
TSampleSeries::~TSampleSeries() = default;
TSampleSeries::TSampleSeries(TSampleSeries&& other) noexcept = default;
TSampleSeries& TSampleSeries::operator=(TSampleSeries&& other) noexcept = default;

TSample TSampleSeries::At(std::size_t position) const {
    std::size_t slot = 0;
    const TChunk& chunk = ChunkOf(position, slot);
    const TRun& run = RunOf(position);
    TSample sample;
    sample.time = chunk.TimeAt(slot);
    sample.utcOffset = run.utcOffset;
    for (std::size_t n = 0; n < sample.values.size(); ++n) {
        sample.values[n] = chunk.values[n][slot];
    }
    sample.voltageLimit = run.voltageLimit;
    sample.amperageLimit = run.amperageLimit;
    return sample;
}

const TSampleSeries::TRun& TSampleSeries::RunOf(std::size_t position) const {
    // With 100 dropped, position 5 is serial 105; among runs starting at 90, 105 and 120 the
    // search stops at 120, and the one before it is the answer. The series must not be empty.
    const std::size_t serial = position + droppedInAll;
    // The last run that starts at or before the sample.
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), serial,
                         [](std::size_t value, const TRun& run) { return value < run.first; });
    return *std::prev(after);
}

void TSampleSeries::Append(const TSample& sample) {
    const std::size_t at = count + droppedInFirst;
    // Dropped rows still occupy slots in the first chunk, so they count here. The mask works as a
    // remainder only while chunkRows is a power of two.
    const std::size_t slot = at & (chunkRows - 1);
    // Everything that may fail comes first, so that a failure leaves the series as it was.
    std::unique_ptr<TChunk> fresh;
    if (slot == 0) {
        fresh = std::make_unique<TChunk>();
        fresh->base = sample.time;
        MakeRoomForOne(chunks);
    }
    TChunk& chunk = fresh ? *fresh : *chunks.back();
    const qint64 offset = sample.time - chunk.base;
    // Fails for a time before the chunk's first, or more than 4294967295 ms (about 49.7 days)
    // after it.
    const bool fits = offset >= 0 && offset <= std::numeric_limits<std::uint32_t>::max();
    if (!fits && !chunk.wide) {
        // From here on the whole chunk uses full times, so the rows already in it are carried
        // over.
        chunk.wide = std::make_unique<qint64[]>(chunkRows);
        for (std::size_t i = 0; i < slot; ++i) {
            chunk.wide[i] = chunk.base + static_cast<qint64>(chunk.offsets[i]);
        }
    }
    const TRun* last = runs.empty() ? nullptr : &runs.back();
    // The amperage limit is compared by its bits: a NaN is unequal even to itself and would start
    // a run at every sample.
    const bool newRun = last == nullptr || last->utcOffset != sample.utcOffset ||
                        last->voltageLimit != sample.voltageLimit ||
                        std::bit_cast<std::uint32_t>(last->amperageLimit) !=
                            std::bit_cast<std::uint32_t>(sample.amperageLimit);
    if (newRun) {
        MakeRoomForOne(runs);
    }

    if (chunk.wide) {
        chunk.wide[slot] = sample.time;
    } else {
        chunk.offsets[slot] = static_cast<std::uint32_t>(offset);
    }
    for (std::size_t n = 0; n < sample.values.size(); ++n) {
        chunk.values[n][slot] = sample.values[n];
    }
    if (fresh) {
        chunks.push_back(std::move(fresh));
    }
    if (newRun) {
        AppendRun(sample);
    }
    ++count;
}

void TSampleSeries::AppendRun(const TSample& sample) {
    TRun run;
    // count does not include the new sample yet, so this sum is its serial.
    run.first = count + droppedInAll;
    run.utcOffset = sample.utcOffset;
    run.voltageLimit = sample.voltageLimit;
    run.amperageLimit = sample.amperageLimit;
    runs.push_back(run);
}

void TSampleSeries::DropFront() {
    if (count == 0) {
        return;
    }
    --count;
    ++droppedInAll;
    if (count == 0) {
        Clear();
        return;
    }
    if (++droppedInFirst == chunkRows) {
        chunks.erase(chunks.begin());
        droppedInFirst = 0;
    }
    // A run is needed while a sample of it is held.
    while (runs.size() > 1 && runs[1].first <= droppedInAll) {
        // droppedInAll is now the serial of the oldest sample held: with runs from 0 and 3, the
        // third drop makes it 3 and the first run goes.
        runs.erase(runs.begin());
    }
}

void TSampleSeries::Clear() {
    chunks.clear();
    runs.clear();
    // Serials carry on across a clear. When DropFront empties the series, count is already 0 and
    // adds nothing.
    droppedInAll += count;
    droppedInFirst = 0;
    count = 0;
}

std::size_t TSampleSeries::Bytes() const {
    std::size_t bytes = chunks.capacity() * sizeof(std::unique_ptr<TChunk>) +
                        runs.capacity() * sizeof(TRun) + chunks.size() * sizeof(TChunk);
    for (const std::unique_ptr<TChunk>& chunk : chunks) {
        if (chunk->wide) {
            bytes += chunkRows * sizeof(qint64);
        }
    }
    return bytes;
}

TSampleSeries TSampleSeries::SortedByTime() const {
    // Positions, not samples, are sorted: a third of the room, and the order of equal times kept.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return Time(a) < Time(b); });
    TSampleSeries sorted;
    for (const std::size_t position : order) {
        // Fed in time order, a chunk gets no negative offsets and widens only if it spans more
        // than 32 bits of milliseconds.
        sorted.Append(At(position));
    }
    return sorted;
}
