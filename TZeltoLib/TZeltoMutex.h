// Recursive lock embedded in nearly every library object.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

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
        } else if (LockFor(TimeOutMs) == 0) {
            return 0;
        }
        if (depth++ == 0)
            owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return 1;
    }
    // Releases one Lock of the calling thread. An Unlock from a thread that does not hold the lock
    // changes nothing and is logged. Always 1.
    int Unlock() {
        if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
            return RefuseUnlock();
        if (--depth == 0)
            owner.store(std::thread::id(), std::memory_order_relaxed);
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
    int RefuseUnlock();

    std::recursive_timed_mutex handle;
    // The holder, and how often it has locked; only the holder changes them.
    std::atomic<std::thread::id> owner{};
    uint32_t depth = 0;
};
