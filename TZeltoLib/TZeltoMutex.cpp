#include "TZeltoMutex.h"

#include <chrono>

int TZeltoMutex::Lock(uint32_t TimeOutMs) {
    if (TimeOutMs == ZELTO_INFINITE) {
        handle.lock();
        return 1;
    }
    if (TimeOutMs == 0) return handle.try_lock() ? 1 : 0;
    return handle.try_lock_for(std::chrono::milliseconds(TimeOutMs)) ? 1 : 0;
}

int TZeltoMutex::Unlock() {
    handle.unlock();
    return 1;
}
