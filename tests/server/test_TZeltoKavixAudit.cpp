/*
 * Tests for TZeltoKavixAudit, the CSV record of provisioning sessions. Open creates the folders
 * and, only for a new file, the header. Write appends one sanitized line, and Line builds that
 * line on its own. The tests check quoting, formula and UTF-8 guarding, the time zone, concurrent
 * writers, lines lost to a full file, and the down/Retry state with its change hook.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "CaptureCsvLines.h"
#include "TZeltoKavixAudit.h"
#include "TZeltoRotPadroes.h"
#include "TestTempDir.h"

namespace {

// Builds a fixed entry that differs per device only in the MAC and firmware. The last two MAC
// bytes come from the low 16 bits of Device, so 258 gives 02:00:00:00:01:02. Firmware
// "3.4.<Device>" lets a test find its own line.
TZeltoKavixAuditEntry Entry(int Device) {
    TZeltoKavixAuditEntry entry;
    // A fixed instant, so the time column can be compared exactly in each zone.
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
    // The second run reopens an existing file, so it must append without a second header: header
    // plus two lines gives three.
    for (int run = 0; run < 2; run++) {
        TZeltoKavixAudit audit;
        ASSERT_EQ(audit.Open(path), 1);
        EXPECT_EQ(audit.Write(Entry(run)), 1);
    }
    const std::vector<std::string> lines = CsvLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", TZeltoKavixAudit::Header);
    // Everything from the first comma on is compared, skipping the time column, which depends on
    // the zone.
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
    // A comma, a double quote or a leading space causes quoting with inner quotes doubled. CR and
    // LF become '?' so each entry stays one line, and non-ASCII text is kept as it is.
    for (const Case& c : cases) {
        TZeltoKavixAuditEntry entry = Entry(1);
        entry.VersaoHardware = c.text;
        const std::string line = TZeltoKavixAudit::Line(entry);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.text;
        EXPECT_NE(line.find(std::string(",3.4.1,") + c.field + ",0,0,0,"), std::string::npos) << line;
    }
}

// The record as the tools operators open it with read it: Python's csv module, strict UTF-8. Device
// texts come out as valid UTF-8 with their JSON escapes decoded, and none can start a spreadsheet
// formula; numbers stay as they are, a negative one too.
TEST(TZeltoKavixAudit, RecordReadsAsCsvAndUtf8WithNoFormula) {
    struct Case {
        const char* sent;
        const char* read;  // as Python's json.dumps shows the field read back
    } cases[] = {
        {"=1+2", R"("'=1+2")"},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"-3", R"("'-3")"},
        {"+x", R"("'+x")"},
        {"\tTab", R"("'?Tab")"},
        {"\rCR", R"("'?CR")"},
        {R"(\u003d1)", R"("'=1")"},
        {"ok\xff\xfe", R"("ok\ufffd\ufffd")"},
        {"cut\xc3", R"("cut\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"versão", R"("vers\u00e3o")"},
        {R"(a\"b\\c)", R"("a\"b\\c")"},
        {R"(caf\u00e9)", R"("caf\u00e9")"},
        {R"(Lab\Rede)", R"("Lab\\Rede")"},
        {R"(\/x)", R"("/x")"},
        {R"(\ud83d\ude00)", R"("\ud83d\ude00")"},
        {R"(\ud800x)", R"("\ufffdx")"},
        {R"(l1\nl2)", R"("l1?l2")"},
        {"", R"("")"},
    };
    TestTempDir dir;
    const std::string path = dir / "provisioning.csv";
    {
        TZeltoKavixAudit audit;
        ASSERT_EQ(audit.Open(path), 1);
        for (const Case& c : cases) {
            TZeltoKavixAuditEntry entry = Entry(1);
            // A negative model number shows that numeric columns are written unchanged, with no
            // formula guard.
            entry.KavixModelo = -5;
            entry.VersaoHardware = c.sent;
            ASSERT_EQ(audit.Write(entry), 1);
        }
    }
    // Column 3 is KavixModelo and column 6 is VersaoHardware. Strict UTF-8 decoding makes Python
    // exit with an error on any invalid byte.
    const std::string script =
        "import csv,json,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', errors='strict', newline='')))\n"
        "for r in rows[1:]:\n"
        "    print(json.dumps(r[3]), json.dumps(r[6]))\n";
    const std::string command = "python3 -c \"" + script + "\" '" + path + "' 2>&1";
    FILE* reader = popen(command.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    std::vector<std::string> read;
    char line[512];
    while (std::fgets(line, sizeof(line), reader) != nullptr)
        read.emplace_back(line, std::strcspn(line, "\n"));
    // A nonzero status means Python failed. The last output line then holds its error message.
    ASSERT_EQ(pclose(reader), 0) << (read.empty() ? "" : read.back());
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(read[i], std::string("\"-5\" ") + cases[i].read) << cases[i].sent;
}

// The moment in the program's own time zone, with its offset: the same instant however it is read.
TEST(TZeltoKavixAudit, TimeCarriesTheProgramsZoneAndOffset) {
    // ZTRP is shared global state, so the zone is saved and restored. A failing EXPECT does not
    // return early, so the restore always runs here.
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
        // rfind with position 0 tests that the line starts with the expected time and offset.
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
    // NotRun leaves the third result column empty, while 15 is printed as a number.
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
        // Threads write devices t*250+i, which cover 0..1999 once each, so every line has a
        // distinct MAC.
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
        // Eleven commas means twelve whole fields, so no line was cut or mixed with another.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 11) << lines[i];
        // The 17 characters from "02:00" are the MAC. A set of 2000 MACs proves no line was lost
        // or duplicated.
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
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    // Leaves room for only 20 more bytes, less than one record line.
    const rlimit limit{size + 20, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int written = audit.Write(Entry(2));
    // The limit and the signal are restored before the asserts, so a failed check does not leave
    // later tests limited.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(audit.LinesLost(), 1u);
    // An unchanged size shows that no partial line was left behind.
    EXPECT_EQ(FileContent(path).size(), size);
    EXPECT_EQ(audit.Write(Entry(3)), 1);
    const std::vector<std::string> lines = CsvLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(",3.4.3,"), std::string::npos);
}

TEST(TZeltoKavixAudit, AFileThatCannotBeOpenedFailsAndCountsItsLines) {
    TestTempDir dir;
    TZeltoKavixAudit audit;
    // A directory path cannot be opened as the file. Writes then fail, and each one is counted as
    // lost.
    EXPECT_EQ(audit.Open(dir.path), 0);
    EXPECT_FALSE(audit.IsOpen());
    EXPECT_EQ(audit.Write(Entry(1)), 0);
    EXPECT_EQ(audit.LinesLost(), 1u);
}

namespace {

struct StateSeen {
    std::vector<bool> downs;
    // Records each Down value the hook reports, in call order.
    static void Hook(void* Context, bool Down) { static_cast<StateSeen*>(Context)->downs.push_back(Down); }
};

}  // namespace

// A record that cannot be opened is down, with its path and the system's reason; it takes no session
// (Ready) until Retry finds it writable, and says when it goes down and when it works again.
TEST(TZeltoKavixAudit, DownUntilARetryFindsItWritable) {
    TestTempDir dir;
    const std::string path = dir / "Fabrica/provisioning.csv";
    std::filesystem::create_directories(path);  // a folder where the file goes
    TZeltoKavixAudit audit;
    StateSeen seen;
    audit.SetStateChanged(&StateSeen::Hook, &seen);
    EXPECT_EQ(audit.Open(path), 0);
    EXPECT_TRUE(audit.IsDown());
    EXPECT_EQ(audit.FileName(), path);
    EXPECT_EQ(audit.Problem(), "não foi possível abrir o arquivo: Is a directory");
    EXPECT_EQ(audit.Ready(), 0);
    // A failed Retry while already down adds no second report, so seen stays {true}.
    EXPECT_EQ(audit.Retry(), 0);
    EXPECT_EQ(seen.downs, std::vector<bool>{true});

    std::filesystem::remove(path);
    // With the directory gone, Retry opens the file and reports the record up again.
    EXPECT_EQ(audit.Retry(), 1);
    EXPECT_FALSE(audit.IsDown());
    EXPECT_EQ(audit.Problem(), "");
    EXPECT_EQ(audit.Ready(), 1);
    EXPECT_EQ(audit.Write(Entry(1)), 1);
    EXPECT_EQ(seen.downs, (std::vector<bool>{true, false}));
    EXPECT_EQ(CsvLines(path).size(), 2u);

    // The room set aside goes back to the disk when the record closes.
    audit.Close();
    struct stat facts {};
    ASSERT_EQ(stat(path.c_str(), &facts), 0);
    // After Close the file takes at most 8 KiB on disk, so any space reserved while it was open
    // has been released.
    EXPECT_LE(facts.st_blocks * 512, 8192);
}

// A line that cannot be written takes the record down at once.
TEST(TZeltoKavixAudit, AFailedLineTakesTheRecordDown) {
    TestTempDir dir;
    const std::string path = dir / "provisioning.csv";
    TZeltoKavixAudit audit;
    StateSeen seen;
    audit.SetStateChanged(&StateSeen::Hook, &seen);
    ASSERT_EQ(audit.Open(path), 1);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    // Only 10 bytes of room, so the next line cannot fit and Write fails with "File too large".
    const rlimit limit{FileContent(path).size() + 10, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(audit.Write(Entry(2)), 0);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(audit.IsDown());
    EXPECT_EQ(audit.Problem(), "não foi possível gravar no arquivo: File too large");
    EXPECT_EQ(audit.Ready(), 0);
    EXPECT_EQ(seen.downs, std::vector<bool>{true});
    // Once the limit is lifted, Retry reopens and Ready accepts sessions again.
    EXPECT_EQ(audit.Retry(), 1);
    EXPECT_EQ(audit.Ready(), 1);
}
