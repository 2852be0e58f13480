/*
 * Indexes one capture's readings as a TCaptureCsvSink: every kBlock readings form a block with its
 * first and last time and the offset of its first line, and a tree of TCaptureExtremes stands over
 * the blocks. Reading fills level 0, and Finish must run afterwards to build the levels above by
 * pairing. BlocksIn, Range and Columns then give each pixel column's extremes for a time window
 * without rereading the file.
 */
#include "TCaptureIndex.h"

#include <algorithm>
#include <cmath>

void TCaptureIndex::CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) {
    (void)Capture;
    // With capture below 0 every capture is taken, each clearing what the one before built, so the
    // last capture of the range read is what remains.
    taking = capture < 0 || static_cast<int64_t>(Index) == capture;
    if (!taking)
        return;
    readings = 0;
    blocks.clear();
    levels.assign(1, {});
}

void TCaptureIndex::Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) {
    if (!taking)
        return;
    // A block begins at readings 0, kBlock, 2·kBlock and so on, remembering the file offset of its
    // first reading's line.
    if (readings % kBlock == 0) {
        blocks.push_back({TempoMs, TempoMs, Offset});
        levels[0].emplace_back();
    }
    blocks.back().LastMs = TempoMs;
    levels[0].back().Add(Reading);
    readings++;
    // The capture's last line ends where the next line starts; Finish corrects it for the last one.
    end = Offset;
}

void TCaptureIndex::Finish(uint64_t End) {
    end = End;
    // Without any taken reading there is still one empty level 0, and resize drops the levels a
    // previous Finish built.
    if (levels.empty())
        levels.assign(1, {});
    levels.resize(1);
    // Each level halves the one below, rounding up: 5 blocks give levels of 5, 3, 2 and 1 entries,
    // the odd last entry merged alone.
    while (levels.back().size() > 1) {
        const std::vector<TCaptureExtremes>& below = levels.back();
        std::vector<TCaptureExtremes> above((below.size() + 1) / 2);
        for (size_t i = 0; i < below.size(); i++)
            above[i / 2].Merge(below[i]);
        levels.push_back(std::move(above));
    }
}

TCaptureExtremes TCaptureIndex::Range(size_t First, size_t Last) const {
    TCaptureExtremes out;
    // Walks the half-open range [First, Last) upward: an odd First is merged and moves right, an
    // odd Last merges the entry before it, then both halve to the parent level. Example [1,6):
    // level 0 merges block 1, then level 1 merges entries 1 and 2, which cover blocks 2 to 5.
    for (size_t level = 0; First < Last && level < levels.size(); level++) {
        if (First % 2 != 0)
            out.Merge(levels[level][First++]);
        if (Last % 2 != 0)
            out.Merge(levels[level][--Last]);
        First /= 2;
        Last /= 2;
    }
    return out;
}

void TCaptureIndex::BlocksIn(int64_t FromMs, int64_t ToMs, size_t& First, size_t& Last) const {
    // Blocks are in time order, so both searches bisect: First is the first block ending at or
    // after FromMs, Last is one past the last block starting at or before ToMs, and blocks
    // straddling either edge count.
    First = static_cast<size_t>(std::partition_point(blocks.begin(), blocks.end(),
                                                     [&](const Block& b) { return b.LastMs < FromMs; }) -
                                blocks.begin());
    Last =
        static_cast<size_t>(std::partition_point(blocks.begin() + static_cast<ptrdiff_t>(First), blocks.end(),
                                                 [&](const Block& b) { return b.FirstMs <= ToMs; }) -
                            blocks.begin());
}

int TCaptureIndex::ColumnOf(size_t Block, int64_t FromMs, int64_t ToMs, int Columns) const {
    // A block goes to the column holding its first reading, or column 0 if it began before FromMs.
    // Example: 0..1000 ms over 100 columns is 10 ms each, so a block starting at 255 ms lands in
    // column 25; the clamp keeps ToMs in the last column.
    const double width = static_cast<double>(std::max<int64_t>(ToMs - FromMs, 1)) / Columns;
    const int64_t at = std::max(blocks[Block].FirstMs, FromMs) - FromMs;
    const double column = std::floor(static_cast<double>(at) / width);
    return static_cast<int>(std::clamp(column, 0.0, static_cast<double>(Columns - 1)));
}

// The first block of [First, Last) past Column. Readings come at a steady period, so the guess from
// the average number of blocks a column holds is mostly right or a step away; bisection otherwise.
size_t TCaptureIndex::ColumnEnd(size_t First, size_t Last, size_t Guess, int Column, int64_t FromMs,
                                int64_t ToMs, int Columns) const {
    constexpr int kSteps = 4;
    size_t at = std::clamp(Guess, First, Last);
    for (int step = 0; step < kSteps && at > First && ColumnOf(at - 1, FromMs, ToMs, Columns) > Column;
         step++)
        at--;
    for (int step = 0; step < kSteps && at < Last && ColumnOf(at, FromMs, ToMs, Columns) <= Column; step++)
        at++;
    // ColumnOf never decreases along the blocks, because the summed times never decrease, so the
    // step search and the bisection below both rely on that order.
    const bool found = (at == First || ColumnOf(at - 1, FromMs, ToMs, Columns) <= Column) &&
                       (at == Last || ColumnOf(at, FromMs, ToMs, Columns) > Column);
    if (found)
        return at;
    size_t low = First, high = Last;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (ColumnOf(middle, FromMs, ToMs, Columns) <= Column)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TCaptureIndex::Columns(int64_t FromMs, int64_t ToMs, int Columns,
                            std::vector<TCaptureExtremes>& Out) const {
    Out.assign(static_cast<size_t>(std::max(Columns, 0)), TCaptureExtremes());
    size_t first = 0, last = 0;
    BlocksIn(FromMs, ToMs, first, last);
    // perColumn is the average count of blocks per column, e.g. 50 blocks over 100 columns guesses
    // start plus round(0.5·(column+1)).
    const double perColumn = static_cast<double>(last - first) / std::max(Columns, 1);
    const size_t start = first;
    // The blocks of each column follow one another.
    for (int column = 0; column < Columns && first < last; column++) {
        const size_t guess = start + static_cast<size_t>(std::llround(perColumn * (column + 1)));
        const size_t end = ColumnEnd(first, last, guess, column, FromMs, ToMs, Columns);
        // Merging through the tree costs about two entries per level instead of one per block.
        Out[static_cast<size_t>(column)] = Range(first, end);
        first = end;
    }
}

// Counts capacity, the memory reserved and not only used.
size_t TCaptureIndex::MemoryBytes() const {
    size_t bytes = blocks.capacity() * sizeof(Block);
    for (const auto& level : levels)
        bytes += level.capacity() * sizeof(TCaptureExtremes);
    return bytes;
}
