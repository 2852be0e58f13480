// One moment as running counts (the timestamp part) and as calendar fields.
#pragma once

#include <cstdint>

#include "TZeltoTimeStamp.h"

class TZeltoDateTime : public TZeltoTimeStamp {
  public:
    TZeltoDateTime() : TZeltoTimeStamp{} {}

    // Milliseconds since 1970-01-01 00:00:00 UTC; whole seconds.
    uint64_t GetDateTimeStamp_MS();
    int SetNow();
    int SetDateTime_MS(uint64_t Ms);
    int SetDateTime(const TZeltoTimeStamp* TimeStamp);

    int32_t UseTimeZone = 1;
    uint16_t Year = 0;
    uint16_t Month = 0;
    uint8_t Day = 0;
    uint8_t DayOfWeek = 0;
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
    uint16_t Millisecond = 0;
};
