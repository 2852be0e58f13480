// Counting semaphore: created empty, holds at most 1024 releases.
#pragma once

#include <cstdint>

#include "TZeltoTypes.h"

struct TZeltoSemaphoreHandle;

class TZeltoSemaphore {
  public:
    // A creation failure is logged and leaves no handle: every Wait then times out at once and
    // every Release fails.
    TZeltoSemaphore();
    ~TZeltoSemaphore();
    TZeltoSemaphore(const TZeltoSemaphore&) = delete;
    TZeltoSemaphore& operator=(const TZeltoSemaphore&) = delete;

    static constexpr int MaxCount = 1024;

    // Adds Count to the semaphore's count. 1 on success; 0 (and the count unchanged) when Count is
    // not positive, when the count would pass MaxCount, or without a handle.
    int Release(int Count = 1);
    // Takes one from the count, waiting up to TimeOutMs (ZELTO_INFINITE: no limit). 1 when taken,
    // 0 on time-out or without a handle.
    int Wait(uint32_t TimeOutMs = ZELTO_INFINITE);

    bool HasHandle() const { return handle != nullptr; }

  private:
    TZeltoSemaphoreHandle* handle = nullptr;
};
