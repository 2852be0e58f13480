// Test helper: a bounded wait for a condition that no event announces (a counter, a file's
// content), checked every millisecond.
#pragma once

#include <chrono>
#include <thread>

// Waits, at most LimitMs, until Done() holds; whether it did.
template <class Condition>
bool WaitUntil(Condition Done, int LimitMs = 10000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
