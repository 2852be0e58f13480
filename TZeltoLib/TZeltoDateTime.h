// One moment as running counts (the timestamp part) and as calendar fields.
#pragma once

#include <cstdint>

#include "TZeltoSystemTime.h"
#include "TZeltoTimeStamp.h"

class TZeltoDateTime : public TZeltoTimeStamp {
  public:
    TZeltoDateTime() : TZeltoTimeStamp{} {}

    // The process-wide offset added to UTC (ZTRP.TimeZoneUTC_Sec), whatever object they are called on.
    int SetTimeZone_Sec(int32_t Seconds);
    int SetTimeZone_Hour(int32_t Hours);

    // Milliseconds since 1970-01-01 00:00:00 UTC; whole seconds.
    uint64_t GetDateTimeStamp_MS();
    int SetNow();
    int SetDateTime_MS(uint64_t Ms);
    int SetDateTime_SystemTime(TZeltoSystemTime SystemTime);
    void SetDateTime_FileTime(TZeltoFileTime FileTime);
    int SetDateTime(const TZeltoTimeStamp* TimeStamp);

    // Texts in a static buffer of each routine, overwritten by its next call.
    const char* GetText_DD_MM_YYYY(int WithDate, int WithTime, int WithMs);
    const char* GetText_YYYY_MM_DD(int WithDate, int WithTime, int WithMs);

    uint64_t GetDiffSec(const TZeltoDateTime& Other) const;
    int64_t GetDiffHour(const TZeltoDateTime& Other) const;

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
