// The readings a capture worker hands to the window, collected until the window next draws: the
// worker never waits for the screen, and the screen takes everything since its last frame at once.
// Only the newest readings are kept, as many as the chart shows, so a window that falls behind
// costs no more memory than a full chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "TCaptureListener.h"

// One reading's chart points.
struct TCaptureFeedPoint {
    uint32_t Label = 0;
    float Corrente = 0;
    bool LerTensao = false;
    float Tensao = 0;
    bool LerDigital1 = false;
    float Digital1 = 0;
    float Digital2 = 0;
};

// Everything that arrived since the last Take; the axis and the status are the newest ones.
struct TCaptureFeedBatch {
    std::deque<TCaptureFeedPoint> Points;
    double AxisMin = 0;
    double AxisMax = 0;
    uint32_t ContLeituras = 0;
    TCaptureStatusFigures Status;
    // Readings that arrived but were pushed out before a frame took them.
    uint64_t Dropped = 0;
    bool Empty() const { return Points.empty(); }
};

class TCaptureFeed {
  public:
    explicit TCaptureFeed(size_t Keep) : keep(Keep == 0 ? 1 : Keep) {}

    // Any thread. True when the window is to be woken: the first reading since the last Take.
    bool Push(const TCaptureReadingUpdate& Update);
    // Window thread. Moves everything collected into Out (whose old content goes); false when there
    // was nothing.
    bool Take(TCaptureFeedBatch& Out);
    // Drops what was collected, and keeps at most Keep readings from now on.
    void Reset(size_t Keep);

  private:
    std::mutex mutex;
    TCaptureFeedBatch pending;
    size_t keep;
    bool woken = false;
};
