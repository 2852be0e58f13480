// Recursive lock embedded in nearly every library object.
#pragma once

#include <mutex>

#include "TZeltoTypes.h"

class TZeltoMutex {
  public:
    TZeltoMutex() = default;
    TZeltoMutex(const TZeltoMutex&) = delete;
    TZeltoMutex& operator=(const TZeltoMutex&) = delete;

    // Waits up to TimeOutMs (ZELTO_INFINITE: no limit). The owning thread may lock again;
    // every successful Lock needs its Unlock. 1 when acquired, 0 on time-out.
    int Lock(uint32_t TimeOutMs = ZELTO_INFINITE) {
        if (TimeOutMs == ZELTO_INFINITE) {
            handle.lock();
            return 1;
        }
        return LockFor(TimeOutMs);
    }
    int Unlock() {
        handle.unlock();
        return 1;
    }

    // Scope guard: locks without limit on construction, unlocks on destruction.
    class Guard {
      public:
        explicit Guard(TZeltoMutex& m) : mutex(m) { mutex.Lock(); }
        ~Guard() { mutex.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        TZeltoMutex& mutex;
    };

  private:
    int LockFor(uint32_t TimeOutMs);

    std::recursive_timed_mutex handle;
};
