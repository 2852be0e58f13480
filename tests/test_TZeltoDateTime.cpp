/*
 * Checks TZeltoDateTime, which turns millisecond counts, day counts, calendar records and file
 * times into calendar fields, and TZeltoStopwatch's elapsed-time tests. The widest test compares
 * every day from 1970 to 2400 with gmtime_r. The others check the process-wide offset
 * ZTRP.TimeZoneUTC_Sec, the text forms, the differences and the refused inputs. That offset is
 * shared by every TZeltoDateTime and by the debug log's timestamps, so the fixture resets it to 0
 * around each test. It also pins TZ to UTC so that the calendar-record path does not depend on the
 * machine's zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "TZeltoDateTime.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TestLogCapture.h"

namespace {

// The machine's own zone must not leak into the rules that read calendar fields as local time.
class DateTimeTest : public ::testing::Test {
  protected:
    // The offset is process-wide and other tests change it, so each test starts from 0. setenv and
    // tzset make the C library's local time UTC.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ZTRP.TimeZoneUTC_Sec = 0;
    }
    // Resetting here too keeps a changed offset from reaching later tests, including the debug
    // log's timestamps.
    void TearDown() override { ZTRP.TimeZoneUTC_Sec = 0; }
};

// Puts all fields in one string so a mismatch prints them together. DayOfWeek counts like tm_wday,
// with 0 for Sunday, so 1970-01-01 shows as w4.
std::string Date(const TZeltoDateTime& dt) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d w%d", dt.Year, dt.Month, dt.Day,
                  dt.Hour, dt.Minute, dt.Second, dt.Millisecond, dt.DayOfWeek);
    return text;
}

// tm counts years from 1900 and months from 0.
std::string Date(const std::tm& tm, int ms) {
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d w%d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, tm.tm_wday);
    return text;
}

}  // namespace

// Every day from 1970 to 2400 against the C library: the date from the day count over the whole
// range, and every field, time of day included, wherever the 32-bit second count reaches.
TEST_F(DateTimeTest, CalendarMatchesGmtimeForEveryDayTo2400) {
    // Day count from 1970-01-01.
    const int64_t lastDay = 157717;  // 2400-12-31
    int mismatches = 0;
    // Stops after 5 mismatches so that a systematic error does not flood the output.
    for (int64_t day = 0; day <= lastDay && mismatches < 5; day++) {
        // Spreads the time of day across days. Day 1 gets 7919 s, which is 02:11:59.
        const int64_t secondOfDay = (day * 7919) % 86400;
        const time_t t = static_cast<time_t>(day * 86400 + secondOfDay);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        TZeltoDateTime dt;
        // Only counts up to UINT32_MAX seconds go through SetDateTime_MS. Later days are checked
        // for the date alone, set through TotalDays.
        if (t <= static_cast<time_t>(UINT32_MAX)) {
            // Adds day % 1000 milliseconds so the millisecond field varies too.
            const uint64_t ms = static_cast<uint64_t>(t) * 1000u + static_cast<uint64_t>(day % 1000);
            dt.SetDateTime_MS(ms);
            const std::string expected = Date(tm, static_cast<int>(day % 1000));
            if (Date(dt) != expected) {
                ADD_FAILURE() << "day " << day << ": " << Date(dt) << " != " << expected;
                mismatches++;
            }
        } else {
            TZeltoTimeStamp ts{};
            ts.TotalDays = static_cast<uint32_t>(day);
            dt.SetDateTime(&ts);
            if (dt.Year != tm.tm_year + 1900 || dt.Month != tm.tm_mon + 1 || dt.Day != tm.tm_mday) {
                ADD_FAILURE() << "day " << day << ": " << dt.Year << "-" << dt.Month << "-" << int(dt.Day);
                mismatches++;
            }
        }
    }
}

// The offset is added before the split. 1709802303000 is 09:05:03 UTC, and -10800 turns it into
// 06:05:03. 3600 added to 1970-12-31 23:59:59 crosses into 1971.
TEST_F(DateTimeTest, FromMillisecondsWithAndWithoutOffset) {
    struct Case {
        int32_t offset;
        uint64_t ms;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "1970-01-01 00:00:00.000 w4"},
        {-10800, 1709802303000ull, "2024-03-07 06:05:03.000 w4"},
        {0, 1234567, "1970-01-01 00:20:34.567 w4"},
        {0, 951782400000ull, "2000-02-29 00:00:00.000 w2"},
        {0, 1709164800000ull, "2024-02-29 00:00:00.000 w4"},
        {0, 4107542400000ull, "2100-03-01 00:00:00.000 w1"},
        {0, 31536000000ull, "1971-01-01 00:00:00.000 w5"},
        {3600, 31535999000ull, "1971-01-01 00:59:59.000 w5"},
    };
    for (const Case& c : cases) {
        ZTRP.TimeZoneUTC_Sec = c.offset;
        TZeltoDateTime dt;
        EXPECT_EQ(dt.SetDateTime_MS(c.ms), 1);
        EXPECT_EQ(Date(dt), c.expected) << c.ms;
    }
    TZeltoDateTime dt;
    ZTRP.TimeZoneUTC_Sec = 0;
    dt.SetDateTime_MS(1234567);
    // 1234567 ms splits into 1234 whole seconds and 567 ms.
    EXPECT_EQ(dt.TotalSeconds, 1234u);
    EXPECT_EQ(dt.MsOfSecond, 567);
}

// A null timestamp returns 0, logs a line and keeps every field from the earlier set.
TEST_F(DateTimeTest, NullTimestampIsRefusedAndLeavesTheObject) {
    TestLogCapture log;
    TZeltoDateTime dt;
    dt.SetDateTime_MS(1709802303000ull);
    const std::string before = Date(dt);
    EXPECT_EQ(dt.SetDateTime(nullptr), 0);
    EXPECT_EQ(Date(dt), before);
    EXPECT_TRUE(log.Contains("Parametro invalido, ZeltoTimeStamp=["));
}

// The clock reads whole seconds only, so both the stamp and SetNow carry no milliseconds.
TEST_F(DateTimeTest, ClockHasWholeSeconds) {
    TZeltoDateTime dt;
    EXPECT_EQ(dt.GetDateTimeStamp_MS() % 1000, 0u);
    EXPECT_EQ(dt.SetNow(), 1);
    EXPECT_EQ(dt.Millisecond, 0);
    EXPECT_GE(dt.Year, 2024);
}

// The accepted range is -12 to 14 hours, or -43200 to 50400 seconds, ends included. dt is shared
// across cases, and a refused value leaves the 50400 set by the 14-hour case.
TEST_F(DateTimeTest, TimeZoneRangeEdges) {
    TestLogCapture log;
    TZeltoDateTime dt;
    struct Case {
        bool hours;
        int32_t value;
        int result;
        int32_t offset;
    };
    const Case cases[] = {
        {true, -12, 1, -43200},    {true, 14, 1, 50400},       {true, -13, 0, 50400},
        {true, 15, 0, 50400},      {false, -43200, 1, -43200}, {false, 50400, 1, 50400},
        {false, -43201, 0, 50400}, {false, 50401, 0, 50400},   {true, -3, 1, -10800},
    };
    for (const Case& c : cases) {
        const int result = c.hours ? dt.SetTimeZone_Hour(c.value) : dt.SetTimeZone_Sec(c.value);
        EXPECT_EQ(result, c.result) << c.value;
        EXPECT_EQ(ZTRP.TimeZoneUTC_Sec, c.offset) << c.value;
    }
    EXPECT_TRUE(log.Contains("NewTimeZoneUTC_Sec=[-10800] HOUR_INSECOND=[3600]>"));
    EXPECT_TRUE(log.Contains("Seted TimeZone TimeZoneUTC_Sec=[-10800]"));
    EXPECT_TRUE(log.Contains("NewTimeZoneUTC_Hour=[15]>"));
}

// With the -3 h offset this millisecond count gives 06:05:03.007. The millisecond is printed
// without zero padding (".7"), and all flags at 0 give an empty string.
TEST_F(DateTimeTest, TextForms) {
    ZTRP.TimeZoneUTC_Sec = -10800;
    TZeltoDateTime dt;
    dt.SetDateTime_MS(1709802303007ull);
    struct Case {
        bool ddmm;
        int date, time, ms;
        const char* expected;
    };
    const Case cases[] = {
        {true, 1, 1, 0, "07/03/2024 06:05:03"}, {true, 0, 1, 0, "06:05:03"},
        {true, 1, 0, 1, "07/03/2024.7"},        {true, 0, 0, 0, ""},
        {false, 1, 0, 0, "2024-03-07"},         {false, 1, 1, 1, "2024-03-07 06:05:03.7"},
    };
    for (const Case& c : cases) {
        const char* text = c.ddmm ? dt.GetText_DD_MM_YYYY(c.date, c.time, c.ms)
                                  : dt.GetText_YYYY_MM_DD(c.date, c.time, c.ms);
        EXPECT_STREQ(text, c.expected);
    }
}

// The differences are absolute, so the order does not matter. Hours are truncated: 86399 s gives
// 23.
TEST_F(DateTimeTest, DifferencesInSecondsAndHours) {
    TZeltoDateTime a, b, c;
    a.SetDateTime_MS(1000000000000ull);
    b.SetDateTime_MS(1000000000000ull + 86399000ull);
    c.SetDateTime_MS(1000000000000ull + 86400000ull);
    EXPECT_EQ(a.GetDiffSec(b), 86399u);
    EXPECT_EQ(b.GetDiffSec(a), 86399u);
    EXPECT_EQ(a.GetDiffHour(b), 23);
    EXPECT_EQ(a.GetDiffHour(c), 24);
    EXPECT_EQ(c.GetDiffHour(a), 24);
}

// A calendar record is read as the machine's local time and the offset is applied twice: with the
// machine on UTC, 09:05:03 comes out six hours earlier under a -3 h offset.
TEST_F(DateTimeTest, FromSystemAndFileTime) {
    ZTRP.TimeZoneUTC_Sec = -10800;
    TZeltoDateTime dt;
    // Field order: year, month, a zero field, day, hour, minute, second, milliseconds. The 500 ms
    // does not reach Millisecond, and neither does the file time's fractional part below.
    TZeltoSystemTime st{2024, 3, 0, 7, 9, 5, 3, 500};
    EXPECT_EQ(dt.SetDateTime_SystemTime(st), 1);
    EXPECT_EQ(Date(dt), "2024-03-07 03:05:03.000 w4");

    ZTRP.TimeZoneUTC_Sec = 0;
    dt.SetDateTime_FileTime(ZeltoFileTimeFromUnix(1709802303, 250000000));
    EXPECT_EQ(Date(dt), "2024-03-07 09:05:03.000 w4");

    // Moments the 32-bit counts cannot hold, and file times that are no moments, change nothing.
    EXPECT_EQ(dt.SetDateTime_SystemTime(TZeltoSystemTime{1960, 1, 0, 1, 0, 0, 0, 0}), 0);
    EXPECT_EQ(dt.SetDateTime_SystemTime(TZeltoSystemTime{2200, 1, 0, 1, 0, 0, 0, 0}), 0);
    dt.SetDateTime_FileTime(TZeltoFileTime{0, 0x80000000u});
    dt.SetDateTime_FileTime(ZeltoFileTimeFromUnix(-86400, 0));
    EXPECT_EQ(Date(dt), "2024-03-07 09:05:03.000 w4");
}

// StartTick is 0 until Start. IsElapsed takes seconds and milliseconds. A zero limit is met at
// once, and a start 1500 ms back meets 1 s 400 ms but not 60000 ms. A start in the future makes
// the unsigned subtraction wrap, so even the largest limit counts as elapsed.
TEST(Stopwatch, ElapsedAndLimits) {
    TZeltoStopwatch sw;
    EXPECT_EQ(sw.StartTick, 0u);
    sw.Start();
    EXPECT_EQ(sw.IsElapsed(0, 0), 1);
    EXPECT_EQ(sw.IsElapsed(3600, 0), 0);
    sw.SetStartTick(TZeltoStopwatch::GetTickCount() - 1500);
    EXPECT_EQ(sw.IsElapsed(1, 400), 1);
    EXPECT_EQ(sw.IsElapsedMs(60000), 0);
    // A start after now (a counter that went round) reads as a huge elapsed time.
    sw.SetStartTick(TZeltoStopwatch::GetTickCount() + 10000);
    EXPECT_GT(sw.GetElapsed(), UINT64_MAX / 2);
    EXPECT_EQ(sw.IsElapsed(UINT32_MAX, 999), 1);
}
