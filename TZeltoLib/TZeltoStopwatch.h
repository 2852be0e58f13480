// Elapsed milliseconds on the monotonic tick, for read time limits.
#pragma once

#include <cstdint>

class TZeltoStopwatch {
  public:
    // Milliseconds of the monotonic clock: never goes back and, being 64 bits, never wraps in practice.
    static uint64_t GetTickCount();

    void Start() { StartTick = GetTickCount(); }
    void SetStartTick(uint64_t Tick) { StartTick = Tick; }
    // Now minus the start, with 64-bit wrap-around: a start tick in the future reads as a huge elapsed
    // time, so every limit counts as reached.
    uint64_t GetElapsed() const { return GetTickCount() - StartTick; }
    int IsElapsedMs(uint64_t LimitMs) const { return GetElapsed() >= LimitMs ? 1 : 0; }
    int IsElapsed(uint32_t Seconds, uint32_t Milliseconds) const {
        return IsElapsedMs(static_cast<uint64_t>(Seconds) * 1000u + Milliseconds);
    }

    uint64_t StartTick = 0;
};
