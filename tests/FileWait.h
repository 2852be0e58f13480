// Test helper for what programs write: a wait for a file to hold a text.
#pragma once

#include <string>

#include "TestTempDir.h"
#include "WaitUntil.h"

// Waits, at most LimitMs, until the file at Path holds Text.
inline bool WaitForFileText(const std::string& Path, const std::string& Text, int LimitMs = 10000) {
    return WaitUntil([&] { return FileContent(Path).find(Text) != std::string::npos; }, LimitMs);
}
