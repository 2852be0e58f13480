// The min/max index of one saved capture, built while its file is read: the readings in blocks of
// kBlock, each block with its first and last time, where its lines start in the file and its
// extremes; above them a pyramid of extremes (each level halving the one below), so that the
// extremes of any run of blocks come in a few steps. Only the index stays in memory, about two
// bytes a reading; the readings themselves are read again from the file when a view is narrow
// enough to draw each of them.
//
// A view of the capture is a stretch of time drawn over a number of pixel columns. Each block of the
// stretch belongs to the column where it starts (or, when it started before the stretch, to the
// first column), so that every reading's extreme is drawn, at most a block away from its own time:
// no spike is lost at any zoom, and a frame costs the same at ten thousand readings as at ten million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TCaptureCsvReader.h"
#include "TCaptureExtremes.h"

class TCaptureIndex : public TCaptureCsvSink {
  public:
    static constexpr uint32_t kBlock = 32;

    // The index of capture Capture (from 0) of what is read; -1 for the last.
    explicit TCaptureIndex(int64_t Capture = -1) : capture(Capture) {}

    void CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) override;
    void Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) override;
    // Once the file is read: the pyramid above the blocks. End is where the capture's last line ends.
    void Finish(uint64_t End);

    uint64_t Readings() const { return readings; }
    int64_t DurationMs() const { return blocks.empty() ? 0 : blocks.back().LastMs; }
    size_t Blocks() const { return blocks.size(); }
    int64_t BlockFirstMs(size_t Block) const { return blocks[Block].FirstMs; }
    int64_t BlockLastMs(size_t Block) const { return blocks[Block].LastMs; }
    // The bytes of the file that hold the lines of blocks [First, Last).
    uint64_t BlockBegin(size_t First) const { return blocks[First].Offset; }
    uint64_t BlockEnd(size_t Last) const { return Last < blocks.size() ? blocks[Last].Offset : end; }

    // The extremes of blocks [First, Last).
    TCaptureExtremes Range(size_t First, size_t Last) const;
    // The blocks [First, Last) that hold readings of [FromMs, ToMs].
    void BlocksIn(int64_t FromMs, int64_t ToMs, size_t& First, size_t& Last) const;
    // The column of Columns over [FromMs, ToMs] that block Block belongs to.
    int ColumnOf(size_t Block, int64_t FromMs, int64_t ToMs, int Columns) const;
    // Each column's extremes over [FromMs, ToMs] (empty where no block starts).
    void Columns(int64_t FromMs, int64_t ToMs, int Columns, std::vector<TCaptureExtremes>& Out) const;
    // What the index holds in memory.
    size_t MemoryBytes() const;

  private:
    struct Block {
        int64_t FirstMs;
        int64_t LastMs;
        uint64_t Offset;
    };

    size_t ColumnEnd(size_t First, size_t Last, size_t Guess, int Column, int64_t FromMs, int64_t ToMs,
                     int Columns) const;

    int64_t capture;
    bool taking = false;
    uint64_t readings = 0;
    uint64_t end = 0;
    std::vector<Block> blocks;
    // levels[0] holds each block's extremes; levels[n][i] those of levels[n-1][2i] and [2i+1].
    std::vector<std::vector<TCaptureExtremes>> levels;
};
