/*
 * Reads the steady clock's time since its epoch as whole milliseconds, dropping any finer part.
 */
#include "TZeltoStopwatch.h"

#include <chrono>

uint64_t TZeltoStopwatch::GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
