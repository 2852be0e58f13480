#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "CaptureCsvLines.h"
#include "TZeltoKavixAudit.h"
#include "TZeltoRotPadroes.h"
#include "TestTempDir.h"

namespace {

TZeltoKavixAuditEntry Entry(int Device) {
    TZeltoKavixAuditEntry entry;
    entry.EndedMs = 1765600000123;
    entry.PeerAddress = "127.0.0.1";
    char mac[20];
    std::snprintf(mac, sizeof(mac), "02:00:00:00:%02X:%02X", (Device >> 8) & 0xFF, Device & 0xFF);
    entry.MacAddress = mac;
    entry.KavixModelo = 1090519297;
    entry.VersaoAtualizador = "1.2";
    entry.VersaoFirmware = "3.4." + std::to_string(Device);
    entry.VersaoHardware = "B";
    entry.Results[0] = 0;
    entry.Results[1] = 0;
    entry.Results[2] = 0;
    entry.Passes = 1;
    entry.DurationMs = 7.25;
    return entry;
}

}  // namespace

TEST(TZeltoKavixAudit, HeaderOnlyWhenTheFileIsNewAndFolderCreated) {
    TestTempDir dir;
    const std::string path = dir / "Kavix/Fabrica/provisioning.csv";
    for (int run = 0; run < 2; run++) {
        TZeltoKavixAudit audit;
        ASSERT_EQ(audit.Open(path), 1);
        EXPECT_EQ(audit.Write(Entry(run)), 1);
    }
    const std::vector<std::string> lines = CsvLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", TZeltoKavixAudit::Header);
    EXPECT_EQ(lines[1].substr(lines[1].find(',')),
              ",127.0.0.1,02:00:00:00:00:00,1090519297,1.2,3.4.0,B,0,0,0,1,7.250");
}

TEST(TZeltoKavixAudit, FieldsFromTheDeviceCannotBreakTheLine) {
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"1,2", "\"1,2\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a\nb\rc", "a?b?c"}, {" pad", "\" pad\""},
        {"versão", "versão"},
    };
    for (const Case& c : cases) {
        TZeltoKavixAuditEntry entry = Entry(1);
        entry.VersaoHardware = c.text;
        const std::string line = TZeltoKavixAudit::Line(entry);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.text;
        EXPECT_NE(line.find(std::string(",3.4.1,") + c.field + ",0,0,0,"), std::string::npos) << line;
    }
}

// The moment in the program's own time zone, with its offset: the same instant however it is read.
TEST(TZeltoKavixAudit, TimeCarriesTheProgramsZoneAndOffset) {
    const int32_t saved = ZTRP.TimeZoneUTC_Sec;
    const struct {
        int32_t zone;
        const char* text;
    } cases[] = {
        {-3 * 3600, "2025-12-13T01:26:40.123-03:00,"},
        {0, "2025-12-13T04:26:40.123+00:00,"},
        {5 * 3600 + 1800, "2025-12-13T09:56:40.123+05:30,"},
    };
    for (const auto& c : cases) {
        ZTRP.TimeZoneUTC_Sec = c.zone;
        EXPECT_EQ(TZeltoKavixAudit::Line(Entry(1)).rfind(c.text, 0), 0u) << TZeltoKavixAudit::Line(Entry(1));
    }
    ZTRP.TimeZoneUTC_Sec = saved;
}

TEST(TZeltoKavixAudit, CommandsNotRunAreEmpty) {
    TZeltoKavixAuditEntry entry = Entry(1);
    entry.Results[0] = 0;
    entry.Results[1] = 15;
    entry.Results[2] = TZeltoKavixAuditEntry::NotRun;
    entry.Passes = 3;
    const std::string line = TZeltoKavixAudit::Line(entry);
    EXPECT_NE(line.find(",B,0,15,,3,7.250\n"), std::string::npos) << line;
}

TEST(TZeltoKavixAudit, ConcurrentSessionsNeverInterleaveOrLoseALine) {
    TestTempDir dir;
    const std::string path = dir / "provisioning.csv";
    TZeltoKavixAudit audit;
    ASSERT_EQ(audit.Open(path), 1);
    constexpr int kThreads = 8;
    constexpr int kEach = 250;
    std::vector<std::thread> sessions;
    for (int t = 0; t < kThreads; t++) {
        sessions.emplace_back([&audit, t] {
            for (int i = 0; i < kEach; i++)
                audit.Write(Entry(t * kEach + i));
        });
    }
    for (std::thread& session : sessions)
        session.join();
    EXPECT_EQ(audit.LinesWritten(), static_cast<uint64_t>(kThreads * kEach));
    // Written through, not held back: the file has every line while the writer is still open.
    const std::vector<std::string> lines = CsvLines(path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach + 1));
    std::set<std::string> devices;
    for (size_t i = 1; i < lines.size(); i++) {
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 11) << lines[i];
        devices.insert(lines[i].substr(lines[i].find("02:00"), 17));
    }
    EXPECT_EQ(devices.size(), static_cast<size_t>(kThreads * kEach));
}

// A full disk (here a file size limit) loses the line that did not fit, and only that one: the file
// keeps whole lines, and the next line that fits is written.
TEST(TZeltoKavixAudit, AFullDiskLosesOnlyTheLineThatDidNotFit) {
    TestTempDir dir;
    const std::string path = dir / "provisioning.csv";
    TZeltoKavixAudit audit;
    ASSERT_EQ(audit.Open(path), 1);
    ASSERT_EQ(audit.Write(Entry(1)), 1);
    const size_t size = FileContent(path).size();
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{size + 20, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int written = audit.Write(Entry(2));
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(audit.LinesLost(), 1u);
    EXPECT_EQ(FileContent(path).size(), size);
    EXPECT_EQ(audit.Write(Entry(3)), 1);
    const std::vector<std::string> lines = CsvLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(",3.4.3,"), std::string::npos);
}

TEST(TZeltoKavixAudit, AFileThatCannotBeOpenedFailsAndCountsItsLines) {
    TestTempDir dir;
    TZeltoKavixAudit audit;
    EXPECT_EQ(audit.Open(dir.path), 0);
    EXPECT_FALSE(audit.IsOpen());
    EXPECT_EQ(audit.Write(Entry(1)), 0);
    EXPECT_EQ(audit.LinesLost(), 1u);
}
