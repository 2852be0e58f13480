#include "TZeltoDateTime.h"

#include <cstring>
#include <ctime>

#include "TZeltoDebug.h"
#include "TZeltoRotPadroes.h"

namespace {

constexpr uint32_t kDaysIn400Years = 146097;
constexpr uint32_t kDaysIn4Years = 1461;
constexpr uint8_t kMonthLength[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Day count since 1970-01-01 to year, month and day in a fixed number of steps: every year is
// stretched to 366 days by inserting the 29 Februaries the calendar leaves out.
void DateFromDays(uint32_t days, uint16_t* year, uint16_t* month, uint8_t* day) {
    const uint32_t q400 = days / kDaysIn400Years;
    uint32_t r = days % kDaysIn400Years;
    if (r >= 47541)
        r++;  // 1 March 2100 of the cycle
    if (r >= 84066)
        r++;  // 1 March 2200
    if (r >= 120591)
        r++;  // 1 March 2300
    const uint32_t q4 = r / kDaysIn4Years;
    uint32_t s = r % kDaysIn4Years;
    if (s >= 59)
        s++;
    if (s >= 425)
        s++;
    if (s >= 1157)
        s++;
    const uint32_t y = s / 366;
    uint32_t d = s % 366;
    *year = static_cast<uint16_t>(1970 + 400 * q400 + 4 * q4 + y);
    int m = 0;
    while (d >= kMonthLength[m])
        d -= kMonthLength[m++];
    *month = static_cast<uint16_t>(m + 1);
    *day = static_cast<uint8_t>(d + 1);
}

}  // namespace

uint64_t TZeltoDateTime::GetDateTimeStamp_MS() {
    const auto seconds = static_cast<int32_t>(std::time(nullptr));
    return static_cast<uint64_t>(static_cast<int64_t>(seconds)) * 1000u;
}

int TZeltoDateTime::SetNow() {
    return SetDateTime_MS(GetDateTimeStamp_MS());
}

int TZeltoDateTime::SetDateTime_MS(uint64_t Ms) {
    TotalSeconds = static_cast<uint32_t>(Ms / 1000);
    MsOfSecond = static_cast<uint16_t>(Ms - static_cast<uint64_t>(TotalSeconds) * 1000u);
    if (UseTimeZone != 0)
        TotalSeconds += static_cast<uint32_t>(ZTRP.TimeZoneUTC_Sec);
    TotalMinutes = TotalSeconds / 60;
    TotalHours = TotalMinutes / 60;
    TotalDays = TotalHours / 24;
    return SetDateTime(this);
}

int TZeltoDateTime::SetDateTime(const TZeltoTimeStamp* TimeStamp) {
    if (TimeStamp == nullptr) {
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoDateTime::SetDateTime", __LINE__,
                  "Parametro invalido, ZeltoTimeStamp=[%p]\n", static_cast<const void*>(TimeStamp));
        return 0;
    }
    if (TimeStamp != this)
        *static_cast<TZeltoTimeStamp*>(this) = *TimeStamp;
    DateFromDays(TotalDays, &Year, &Month, &Day);
    DayOfWeek = static_cast<uint8_t>((TotalSeconds / 86400 + 4) % 7);
    Second = static_cast<uint8_t>(TotalSeconds % 60);
    Minute = static_cast<uint8_t>(TotalMinutes % 60);
    Hour = static_cast<uint8_t>(TotalHours % 24);
    Millisecond = MsOfSecond;
    return 1;
}
