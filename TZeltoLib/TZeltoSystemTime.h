// The calendar record and the file time the date class converts from: the same fields and units
// as the records the programs were first written against, so their rules carry over unchanged.
#pragma once

#include <cstdint>

// A calendar moment, field by field.
struct TZeltoSystemTime {
    uint16_t wYear;
    uint16_t wMonth;  // 1 to 12
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, in two 32-bit halves.
struct TZeltoFileTime {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kZeltoFileTimeUnixEpochSec = 11644473600ULL;

// A Unix moment (seconds and nanoseconds since 1970) as a file time; moments before 1601 are clamped to 0.
inline TZeltoFileTime ZeltoFileTimeFromUnix(int64_t Seconds, uint32_t Nanoseconds) {
    const int64_t since1601 = Seconds + static_cast<int64_t>(kZeltoFileTimeUnixEpochSec);
    const uint64_t ticks =
        since1601 < 0 ? 0 : static_cast<uint64_t>(since1601) * 10000000ULL + Nanoseconds / 100;
    return TZeltoFileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}
