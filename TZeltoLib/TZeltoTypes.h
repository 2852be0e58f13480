// Shared scalar types and limits of the library.
#pragma once

#include <cstdint>

// "Wait without limit" for the lock and wait operations that take milliseconds.
constexpr uint32_t ZELTO_INFINITE = 0xFFFFFFFFu;
