// The statistics of one stretch of a saved capture: the readings whose time lies between two marks
// (milliseconds from the capture's first reading), with the arithmetic of the capture's own
// statistics. Fed by the CSV reader, reading by reading.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "TCaptureCsvReader.h"
#include "TCaptureStats.h"

class TCaptureSelection : public TCaptureCsvSink {
  public:
    static constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

    // The stretch [FromMs, ToMs] of capture Capture (from 0) of what is read; a Capture of -1 takes
    // the last one.
    TCaptureSelection(int64_t Capture, int64_t FromMs, int64_t ToMs);
    // For the window: starts over for a capture that reads the voltage when LerTensao is set.
    void Reset(bool LerTensao, int64_t FromMs, int64_t ToMs);

    void CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) override;
    void Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) override;

    const TCaptureStats& Stats() const { return stats; }
    // The first and the last reading's time in the stretch; both 0 while it has none.
    int64_t StartMs() const { return startMs; }
    int64_t EndMs() const { return endMs; }
    // "Trecho de 'a' ms a 'b' ms - Leituras 'n'" and the statistics line.
    std::string Text() const;

  private:
    bool Wanted(size_t Index) const;

    int64_t capture;
    int64_t fromMs;
    int64_t toMs;
    bool taking = false;
    TCaptureStats stats;
    int64_t startMs = 0;
    int64_t endMs = 0;
};
