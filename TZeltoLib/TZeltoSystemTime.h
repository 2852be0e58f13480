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
