/*
 * Turns seconds since 1970 into calendar fields and formats them as text. Every setter ends in
 * SetDateTime_MS, which fills the running counts of the TZeltoTimeStamp base and then calls
 * SetDateTime, which derives year, month, day, weekday and time of day from those counts. The
 * offset in ZTRP.TimeZoneUTC_Sec is shared by the whole process and is added to the counts of each
 * object whose UseTimeZone is non-zero. The text routines read only the calendar fields, so a
 * setter must run before them.
 */
#include "TZeltoDateTime.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "TZeltoDebug.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// These are the day counts of the Gregorian 400-year and 4-year cycles, which DateFromDays uses to
// peel off whole cycles before it places a year.
constexpr uint32_t kDaysIn400Years = 146097;
constexpr uint32_t kDaysIn4Years = 1461;
// February has 29 days because DateFromDays stretches every year to 366 days, so each month keeps
// its leap-year length here.
constexpr uint8_t kMonthLength[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int32_t kHourInSeconds = 3600;
// SetTimeZone_Sec refuses offsets outside -12 h to +14 h, that is -43200 to 50400 seconds.
constexpr int32_t kTimeZoneMinSec = -12 * kHourInSeconds;
constexpr int32_t kTimeZoneMaxSec = 14 * kHourInSeconds;
// The longest text is 10 date characters, 9 time characters and up to 6 for the milliseconds; it
// fits in kTextSize with its terminator.
constexpr int kTextSize = 30;
constexpr int kPieceSize = 20;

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
    // The 4-year block starts with 1970, so its days 59, 425 and 1157 are 1 March of 1970, 1971
    // and 1973; 1972 has a real 29 February and needs no insertion. Example: day 59 becomes 60, y
    // is 0 and d is 60, January takes 31 and February 29, leaving 0, so the result is 1 March
    // 1970.
    if (s >= 59)
        s++;
    if (s >= 425)
        s++;
    if (s >= 1157)
        s++;
    const uint32_t y = s / 366;
    uint32_t d = s % 366;
    *year = static_cast<uint16_t>(1970 + 400 * q400 + 4 * q4 + y);
    // After stretching, d is below 366 and the twelve lengths sum to 366, so m never passes 11.
    int m = 0;
    while (d >= kMonthLength[m])
        d -= kMonthLength[m++];
    *month = static_cast<uint16_t>(m + 1);
    *day = static_cast<uint8_t>(d + 1);
}

// Appends the time and millisecond pieces shared by both text forms.
void AppendTimePieces(char* text, const TZeltoDateTime& dt, int withDate, int withTime, int withMs) {
    char piece[kPieceSize];
    if (withTime != 0) {
        // The space that separates the time from the date is written only when a date came first.
        std::snprintf(piece, sizeof(piece), "%s%02d:%02d:%02d", withDate != 0 ? " " : "", dt.Hour, dt.Minute,
                      dt.Second);
        // The strncat limit is the room left before the last byte, so a piece that does not fit is
        // cut rather than written past the buffer.
        std::strncat(text, piece, kTextSize - 1 - std::strlen(text));
    }
    if (withMs != 0) {
        // The milliseconds are not zero-padded: 7 gives ".7", not ".007".
        std::snprintf(piece, sizeof(piece), ".%d", dt.Millisecond);
        std::strncat(text, piece, kTextSize - 1 - std::strlen(text));
    }
}

}  // namespace

int TZeltoDateTime::SetTimeZone_Sec(int32_t Seconds) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoDateTime::SetTimeZone_Sec",
                "<%s NewTimeZoneUTC_Sec=[%d] HOUR_INSECOND=[%d]>\n", Seconds, kHourInSeconds);
    int result = 0;
    trace.Run([&] {
        // An offset out of range returns 0 and leaves the shared offset as it was.
        if (Seconds < kTimeZoneMinSec || Seconds > kTimeZoneMaxSec)
            return;
        ZTRP.TimeZoneUTC_Sec = Seconds;
        ZELTO_LOG(trace, DBG_INFO, "Seted TimeZone TimeZoneUTC_Sec=[%d]\n", Seconds);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoDateTime::SetTimeZone_Hour(int32_t Hours) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoDateTime::SetTimeZone_Hour", "<%s NewTimeZoneUTC_Hour=[%d]>\n",
                Hours);
    int result = 0;
    trace.Run([&] {
        // The range is checked in whole hours before converting, so the multiplication cannot
        // overflow; -3 becomes -10800 seconds.
        if (Hours >= kTimeZoneMinSec / kHourInSeconds && Hours <= kTimeZoneMaxSec / kHourInSeconds)
            result = SetTimeZone_Sec(Hours * kHourInSeconds);
    });
    return trace.Leave(result);
}

uint64_t TZeltoDateTime::GetDateTimeStamp_MS() {
    // std::time gives whole seconds, so the last three digits of the result are always 0.
    const auto seconds = static_cast<int32_t>(std::time(nullptr));
    return static_cast<uint64_t>(static_cast<int64_t>(seconds)) * 1000u;
}

int TZeltoDateTime::SetNow() {
    return SetDateTime_MS(GetDateTimeStamp_MS());
}

int TZeltoDateTime::SetDateTime_MS(uint64_t Ms) {
    // Example: 1500 ms gives TotalSeconds 1 and MsOfSecond 500.
    TotalSeconds = static_cast<uint32_t>(Ms / 1000);
    MsOfSecond = static_cast<uint16_t>(Ms - static_cast<uint64_t>(TotalSeconds) * 1000u);
    if (UseTimeZone != 0)
        TotalSeconds += static_cast<uint32_t>(ZTRP.TimeZoneUTC_Sec);
    // Minutes, hours and days come from the shifted seconds, so every count agrees on the local
    // day.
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
    // Only the base-class counts are copied, and the calendar fields are rebuilt from them. The
    // counts must agree with each other, because the date comes from TotalDays while the weekday
    // comes from TotalSeconds.
    if (TimeStamp != this)
        *static_cast<TZeltoTimeStamp*>(this) = *TimeStamp;
    DateFromDays(TotalDays, &Year, &Month, &Day);
    // Day 0 of the count was a Thursday; with Sunday as 0, adding 4 makes day 0 weekday 4.
    DayOfWeek = static_cast<uint8_t>((TotalSeconds / 86400 + 4) % 7);
    Second = static_cast<uint8_t>(TotalSeconds % 60);
    Minute = static_cast<uint8_t>(TotalMinutes % 60);
    Hour = static_cast<uint8_t>(TotalHours % 24);
    Millisecond = MsOfSecond;
    return 1;
}

int TZeltoDateTime::SetDateTime_SystemTime(TZeltoSystemTime SystemTime) {
    std::tm fields{};
    fields.tm_year = SystemTime.wYear - 1900;
    fields.tm_mon = SystemTime.wMonth - 1;
    fields.tm_mday = SystemTime.wDay;
    fields.tm_hour = SystemTime.wHour;
    fields.tm_min = SystemTime.wMinute;
    fields.tm_sec = SystemTime.wSecond;
    // mktime reads the fields as local time; tm_isdst of -1 lets the library decide whether
    // daylight saving applies.
    fields.tm_isdst = -1;
    int64_t seconds = static_cast<int64_t>(std::mktime(&fields));
    if (UseTimeZone != 0)
        seconds += ZTRP.TimeZoneUTC_Sec;
    // The counts are unsigned 32-bit seconds since 1970: a moment outside them has no place in this
    // object, and wrapping it would give a plausible but wrong date.
    if (seconds < 0 || seconds > static_cast<int64_t>(UINT32_MAX))
        return 0;
    return SetDateTime_MS(static_cast<uint64_t>(seconds) * 1000u);
}

void TZeltoDateTime::SetDateTime_FileTime(TZeltoFileTime FileTime) {
    // The two 32-bit halves join into one 64-bit tick count.
    const uint64_t ticks = (static_cast<uint64_t>(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime;
    // File times with the top bit set are not moments.
    if ((ticks >> 63) != 0)
        return;
    // Dividing by 10,000,000 gives whole seconds, and subtracting kZeltoFileTimeUnixEpochSec moves
    // the count to seconds since 1970.
    const int64_t unixSeconds =
        static_cast<int64_t>(ticks / 10000000u) - static_cast<int64_t>(kZeltoFileTimeUnixEpochSec);
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    // If gmtime_r fails, the object is left unchanged.
    if (gmtime_r(&t, &utc) == nullptr)
        return;
    TZeltoSystemTime st{};
    st.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    st.wDay = static_cast<uint16_t>(utc.tm_mday);
    st.wHour = static_cast<uint16_t>(utc.tm_hour);
    st.wMinute = static_cast<uint16_t>(utc.tm_min);
    st.wSecond = static_cast<uint16_t>(utc.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>((ticks / 10000u) % 1000u);
    // The result is discarded; a moment outside the unsigned 32-bit range leaves the object
    // unchanged.
    SetDateTime_SystemTime(st);
}

// The texts live in a buffer of each thread: one caller's text is never overwritten by another thread.
const char* TZeltoDateTime::GetText_DD_MM_YYYY(int WithDate, int WithTime, int WithMs) {
    thread_local char text[kTextSize];
    // The buffer is cleared on each call, so strncat appends to an empty text when no date is
    // asked for.
    std::memset(text, 0, sizeof(text));
    if (WithDate != 0)
        std::snprintf(text, kPieceSize, "%02d/%02d/%04d", Day, Month, Year);
    AppendTimePieces(text, *this, WithDate, WithTime, WithMs);
    return text;
}

const char* TZeltoDateTime::GetText_YYYY_MM_DD(int WithDate, int WithTime, int WithMs) {
    thread_local char text[kTextSize];
    std::memset(text, 0, sizeof(text));
    if (WithDate != 0)
        std::snprintf(text, kPieceSize, "%04d-%02d-%02d", Year, Month, Day);
    AppendTimePieces(text, *this, WithDate, WithTime, WithMs);
    return text;
}

uint64_t TZeltoDateTime::GetDiffSec(const TZeltoDateTime& Other) const {
    // The counts are unsigned, so the smaller one is subtracted from the larger; this gives the
    // distance in either order without wrapping.
    return TotalSeconds >= Other.TotalSeconds ? TotalSeconds - Other.TotalSeconds
                                              : Other.TotalSeconds - TotalSeconds;
}

int64_t TZeltoDateTime::GetDiffHour(const TZeltoDateTime& Other) const {
    // The hours are whole and truncated: 7199 s gives 1.
    return static_cast<int64_t>(GetDiffSec(Other) / 3600u);
}
