#include "TCaptureIndex.h"

#include <algorithm>
#include <cmath>

void TCaptureIndex::CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) {
    (void)Capture;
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
    if (levels.empty())
        levels.assign(1, {});
    levels.resize(1);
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
    First = static_cast<size_t>(std::partition_point(blocks.begin(), blocks.end(),
                                                     [&](const Block& b) { return b.LastMs < FromMs; }) -
                                blocks.begin());
    Last =
        static_cast<size_t>(std::partition_point(blocks.begin() + static_cast<ptrdiff_t>(First), blocks.end(),
                                                 [&](const Block& b) { return b.FirstMs <= ToMs; }) -
                            blocks.begin());
}

int TCaptureIndex::ColumnOf(size_t Block, int64_t FromMs, int64_t ToMs, int Columns) const {
    const double width = static_cast<double>(std::max<int64_t>(ToMs - FromMs, 1)) / Columns;
    const int64_t at = std::max(blocks[Block].FirstMs, FromMs) - FromMs;
    const double column = std::floor(static_cast<double>(at) / width);
    return static_cast<int>(std::clamp(column, 0.0, static_cast<double>(Columns - 1)));
}

void TCaptureIndex::Columns(int64_t FromMs, int64_t ToMs, int Columns,
                            std::vector<TCaptureExtremes>& Out) const {
    Out.assign(static_cast<size_t>(std::max(Columns, 0)), TCaptureExtremes());
    size_t first = 0, last = 0;
    BlocksIn(FromMs, ToMs, first, last);
    // The blocks of each column follow one another: each column's end is found by bisection.
    for (int column = 0; column < Columns && first < last; column++) {
        size_t low = first, high = last;
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (ColumnOf(middle, FromMs, ToMs, Columns) <= column)
                low = middle + 1;
            else
                high = middle;
        }
        Out[static_cast<size_t>(column)] = Range(first, low);
        first = low;
    }
}

size_t TCaptureIndex::MemoryBytes() const {
    size_t bytes = blocks.capacity() * sizeof(Block);
    for (const auto& level : levels)
        bytes += level.capacity() * sizeof(TCaptureExtremes);
    return bytes;
}
