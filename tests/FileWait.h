// Test helper for what programs write: a wait for a file to hold a text.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "TestTempDir.h"

// Waits, at most LimitMs, until the file at Path holds Text.
inline bool WaitForFileText(const std::string& Path, const std::string& Text, int LimitMs = 10000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
    while (FileContent(Path).find(Text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
