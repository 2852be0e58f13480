// A moment as running counts since 1970-01-01 00:00:00.
#pragma once

#include <cstdint>

struct TZeltoTimeStamp {
    uint32_t TotalSeconds;
    uint32_t TotalMinutes;
    uint32_t TotalHours;
    uint32_t TotalDays;
    uint16_t MsOfSecond;
};
