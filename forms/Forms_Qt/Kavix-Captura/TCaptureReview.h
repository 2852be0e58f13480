// A saved capture file opened for review: its captures listed, one of them indexed (TCaptureIndex)
// with its whole statistics, and what a view asks of it afterwards: the statistics of a stretch, the
// readings of a few blocks to draw one by one, the lines of a stretch written out as a capture of
// their own. Everything after the opening reads only the bytes it needs from the file again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TCaptureCsvReader.h"
#include "TCaptureIndex.h"
#include "TCaptureSelection.h"

// One reading as a view draws it.
struct TCaptureReviewPoint {
    int64_t TempoMs;
    int32_t Corrente;
    uint32_t Tensao;
    uint8_t Digital1;
    uint8_t Digital2;
};

class TCaptureReview {
  public:
    // Lists the file's captures and shows the last. 1 on success; 0 when the file cannot be read or
    // holds no capture, which Error then says.
    int Open(const std::string& Path, std::string& Error);
    // Shows capture Capture (from 0) of the list. 1 on success.
    int Show(size_t Capture, std::string& Error);

    const std::string& Path() const { return path; }
    const std::vector<TCaptureCsvCapture>& Captures() const { return captures; }
    size_t Current() const { return current; }
    uint64_t LinhasIgnoradas() const { return ignoradas; }
    const TCaptureIndex& Index() const { return index; }
    // The statistics of the whole capture shown.
    const TCaptureSelection& Whole() const { return whole; }

    // The statistics of the stretch [FromMs, ToMs] of the capture shown. 1 on success.
    int Select(int64_t FromMs, int64_t ToMs, TCaptureSelection& Out, std::string& Error) const;
    // The readings of blocks [First, Last) of the index, in their order. 1 on success.
    int Points(size_t First, size_t Last, std::vector<TCaptureReviewPoint>& Out, std::string& Error) const;
    // The lines of the stretch [FromMs, ToMs] into a new file OutPath, numbered and timed from 0 as a
    // capture of their own (date, values and inputs as they were). 1 on success.
    int ExportCsv(int64_t FromMs, int64_t ToMs, const std::string& OutPath, std::string& Error) const;

  private:
    // Reads the blocks of the capture shown that hold [FromMs, ToMs], telling Sink of each reading
    // with its time in the capture.
    int ReadStretch(int64_t FromMs, int64_t ToMs, TCaptureCsvSink& Sink, std::string& Error) const;
    int ReadBlocks(size_t First, size_t Last, TCaptureCsvSink& Sink, std::string& Error) const;

    std::string path;
    std::vector<TCaptureCsvCapture> captures;
    size_t current = 0;
    uint64_t ignoradas = 0;
    TCaptureIndex index;
    TCaptureSelection whole{-1, 0, TCaptureSelection::kAll};
};
