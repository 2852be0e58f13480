#include "TZeltoMutex.h"

#include <chrono>

int TZeltoMutex::LockFor(uint32_t TimeOutMs) {
    if (TimeOutMs == 0)
        return handle.try_lock() ? 1 : 0;
    return handle.try_lock_for(std::chrono::milliseconds(TimeOutMs)) ? 1 : 0;
}
