// The debug log: line layout, depth, take test, hex dump, outputs and concurrent writers.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TZeltoDebug.h"
#include "TZeltoDebugConfig.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"

namespace {

// Head lines on this channel open and close the depth that indents the other lines.
constexpr int kHead = DBG_HEAD_MAIN;
// Only the last path piece, with its slash, reaches the file prefix: "[/TZeltoRotPadroes.cpp]".
const char* const kFile = "/src/TZeltoLib/TZeltoRotPadroes.cpp";
const char* const kFunc = "TZeltoRotPadroes::FileExists";

// The process id keeps test processes running at the same time from sharing a file.
std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(::getpid());
}

}  // namespace

// Each head-info bit adds one bracketed piece, and any piece adds the colon. 0xFF shows the fixed
// order: counter, thread and process ids, time, level tag, file, function, line. The time ends in
// ".0000" because the clock has whole seconds.
TEST(TZeltoDebug, PrefixPiecesInTableOrder) {
    struct Case {
        int headInfo;
        const char* pattern;
    };
    const Case cases[] = {
        {0x00, R"(  Falha\n)"},
        {0x01, R"(\[DBERRO\]:  Falha\n)"},
        {0x80, R"(\[C000001\]:  Falha\n)"},  // the enter line took number 0
        {0x02, R"(\[TID_[0-9A-F]{4,}\]\[PID_[0-9A-F]{4,}\]:  Falha\n)"},
        {0x04, R"(\[\d{8}_\d{6}\.0000\]:  Falha\n)"},
        {0x08, R"(\[/TZeltoRotPadroes\.cpp\]:  Falha\n)"},
        {0x40, R"(\[TZeltoRotPadroes::FileExists\]:  Falha\n)"},
        {0x20, R"(\[42\]:  Falha\n)"},
        {0x10, R"(  Falha\n)"},  // bits without meaning make no piece and no colon
        {0xFF, R"(\[C000001\]\[TID_[0-9A-F]{4,}\]\[PID_[0-9A-F]{4,}\]\[\d{8}_\d{6}\.0000\]\[DBERRO\])"
               R"(\[/TZeltoRotPadroes\.cpp\]\[TZeltoRotPadroes::FileExists\]\[42\]:  Falha\n)"},
    };
    for (const Case& c : cases) {
        TestLogCapture log(c.headInfo);
        // Depth 1 inside an open head line, so the error line carries one indentation unit.
        showDEBUG(kHead, kFile, kFunc, 41, "<%s>\n", kFunc);
        log.buffer.Clear();
        showDEBUG(DBG_ERROR, kFile, kFunc, 42, "Falha\n");
        EXPECT_TRUE(std::regex_match(log.Text(), std::regex(c.pattern)))
            << "HeadInfo 0x" << std::hex << c.headInfo << " gave [" << log.Text() << "]";
    }
}

TEST(TZeltoDebug, HeadLinesDriveTheIndentation) {
    TestLogCapture log(0x01);
    showDEBUG(kHead, kFile, kFunc, 1, "</%s result=[%d]>\n", kFunc, 0);  // closing at depth 0 stays at 0
    showDEBUG(kHead, kFile, kFunc, 1, "<%s FileName=[%s]>\n", kFunc, "x.ini");
    showDEBUG(kHead, kFile, "Inner", 2, "<%s>\n", "Inner");
    showDEBUG(DBG_ERROR, kFile, "Inner", 3, "Falha na abertura\n");
    showDEBUG(kHead, kFile, "Inner", 4, "</%s>\n", "Inner");
    showDEBUG(DBG_INFO, kFile, kFunc, 5, "info\n");
    showDEBUG(kHead, kFile, kFunc, 6, "</%s result=[%d]>\n", kFunc, 1);
    EXPECT_EQ(log.Text(),
              "[DBHEAD]: </TZeltoRotPadroes::FileExists result=[0]>\n"
              "[DBHEAD]: <TZeltoRotPadroes::FileExists FileName=[x.ini]>\n"
              "[DBHEAD]:   <Inner>\n"
              "[DBERRO]:    Falha na abertura\n"
              "[DBHEAD]:   </Inner>\n"
              "[DBINFO]:  info\n"
              "[DBHEAD]: </TZeltoRotPadroes::FileExists result=[1]>\n");
}

// The mask clears the top nibble and bits 0xF0, so taking depends on the low bits alone. The
// counter rises by one for each written line.
TEST(TZeltoDebug, LevelTagsAndCounter) {
    TestLogCapture log(0x81, 0x0FFFFFFFu & ~0xF0u);
    showDEBUG(static_cast<int>(0x90000001u), kFile, kFunc, 1,
              "a\n");  // nibble 9: head for depth, undefined tag
    showDEBUG(DBG_WARN, kFile, kFunc, 1, "b\n");
    showDEBUG(0x30000001, kFile, kFunc, 1, "c\n");
    EXPECT_EQ(log.Text(), "[C000000][UNDEFI]: a\n[C000001][DBWARN]:  b\n[C000002][UNDEFI]:  c\n");
}

// The timestamp follows the process-wide zone at once, even within one second of the clock.
TEST(TZeltoDebug, TimestampFollowsAZoneChange) {
    TestLogCapture log(DBG_PREFIX_TIME, 0x0FFFFFFFu & ~0xF0u);
    ZTRP.TimeZoneUTC_Sec = 0;
    showDEBUG(DBG_INFO, kFile, kFunc, 1, "utc\n");
    ZTRP.TimeZoneUTC_Sec = -10800;
    showDEBUG(DBG_INFO, kFile, kFunc, 1, "local\n");
    ZTRP.TimeZoneUTC_Sec = 0;
    const std::string text = log.Text();
    // Each line opens with the 22-character time piece: "[" + 8 digits + "_" + 6 digits +
    // ".0000]". The piece must differ between the two lines.
    const size_t second = text.find('\n') + 1;
    EXPECT_NE(text.substr(0, 22), text.substr(second, 22)) << text;
}

// CheckLvl is nonzero when an output writes the line or when level and mask share a bit in 0xF0.
// In the second case the line reaches only the platform hook, not the capture.
TEST(TZeltoDebug, TakeTest) {
    struct Case {
        uint32_t mask;
        uint32_t level;
        bool written;
    };
    const Case cases[] = {
        {0xF000010Fu, 0x90000000u, false},  // no channel bit: nobody takes it
        {0xF000010Fu, 0x10000008u, true},
        {0xF000010Fu, 0x28000000u, false},  // data trace not in the default mask
        {0x08000000u, 0x28000000u, true},
        {0xF000010Fu, 0x20000040u, false},  // platform channel outside the mask
        {0xF000014Fu, 0x20000040u, false},  // taken, but handed to the platform hook only
        {0xF000010Fu, 0x20000200u, false},
    };
    for (const Case& c : cases) {
        TestLogCapture log(0x00, c.mask);
        const int taken = g_Debug->CheckLvl(static_cast<int>(c.level));
        showDEBUG(static_cast<int>(c.level), kFile, kFunc, 1, "x\n");
        EXPECT_EQ(log.buffer.LenFileData > 0, c.written) << std::hex << c.mask << " " << c.level;
        EXPECT_EQ(taken != 0, c.written || (c.level & c.mask & 0xF0u) != 0)
            << std::hex << c.mask << " " << c.level;
    }
}

TEST(TZeltoDebug, ResultsWithoutLogOrTaker) {
    // Before any capture is set up, no output takes the line, so both calls return 0.
    EXPECT_EQ(showDEBUG(DBG_ERROR, kFile, kFunc, 1, "x\n"), 0);
    EXPECT_EQ(showDEBUG_HEX(DBG_ERROR, kFile, kFunc, 1, "t", "ab", 2), 0);
    TestLogCapture log(0x01, 0x8);
    EXPECT_EQ(showDEBUG(DBG_INFO, kFile, kFunc, 1, "x\n"), 0);
    // An empty formatted text writes nothing and returns 0. At depth 0 the written error line has
    // no indentation.
    EXPECT_EQ(showDEBUG(DBG_ERROR, kFile, kFunc, 1, "%s", ""), 0);  // formats to nothing
    EXPECT_EQ(showDEBUG(DBG_ERROR, kFile, kFunc, 1, "x\n"), 1);
    EXPECT_EQ(log.Text(), "[DBERRO]:x\n");
}

// A title line carries the address and length, then rows of 16 bytes labelled with their hex
// offset. 20 bytes give one full row and a row at 0x0010 with 4 bytes. A null buffer gives only
// the title.
TEST(TZeltoDebug, HexDumpRows) {
    TestLogCapture log(0x01);
    uint8_t bytes[20];
    for (int i = 0; i < 20; i++)
        bytes[i] = static_cast<uint8_t>(0xF0 + i);
    EXPECT_EQ(showDEBUG_HEX(DBG_INFO, kFile, kFunc, 1, "Dump", bytes, 20), 1);
    std::ostringstream title;
    title << "[DBINFO]:-> Dump, buffDump=[" << static_cast<void*>(bytes) << "], lenDump=[20]\n";
    EXPECT_EQ(log.Text(),
              title.str() +
                  "[DBINFO]:---> [0x0000]:0xF0,0xF1,0xF2,0xF3,0xF4,0xF5,0xF6,0xF7,0xF8,0xF9,0xFA,0xFB,"
                  "0xFC,0xFD,0xFE,0xFF,\n"
                  "[DBINFO]:---> [0x0010]:0x00,0x01,0x02,0x03,\n");
    log.buffer.Clear();
    showDEBUG_HEX(DBG_INFO, kFile, kFunc, 1, "Vazio", nullptr, 0);
    EXPECT_NE(log.Text().find("-> Vazio"), std::string::npos);
    EXPECT_EQ(log.Text().find("--->"), std::string::npos);
}

TEST(TZeltoDebug, SerialColourAndLineEndFixUp) {
    TZeltoDebugConfig output;
    TDebugSetup setup{};
    setup.TypeOut = DBG_OUT_CONSOLE;
    setup.Level = 0xF000010F;
    setup.HeadInfo = 0x01;
    ASSERT_EQ(output.Configure(&setup), 1);
    // Configure must succeed with the console kind. Switching the kind afterwards lets ComposeLine
    // build serial lines without opening a port.
    output.Setup.TypeOut = DBG_OUT_SERIAL;  // the composition of the serial kind, without a port
    struct Case {
        uint32_t level;
        const char* text;
        const char* expected;
    };
    // Each level gets its colour escape. A lone "\n" becomes "\n\r", a lone "\r" becomes "\r\n",
    // "\r\n" stays, and a text with no line end gets none.
    const Case cases[] = {
        {0x80000001u, "<f>\n", "\x1b[0;35m[DBHEAD]: <f>\n\r"},
        {0x10000008u, "erro\r", "\x1b[0;31m[DBERRO]:erro\r\n"},
        {0x20000004u, "both\r\n", "\x1b[0;32m[DBINFO]:both\r\n"},
        {0x40000002u, "none", "\x1b[0;33m[DBWARN]:none"},
        {0x30000001u, "x\n", "\x1b[0m[UNDEFI]:x\n\r"},
    };
    for (const Case& c : cases) {
        // The line is compared at once, before the next ComposeLine call.
        const std::string& line =
            output.ComposeLine(static_cast<int>(c.level), kFile, kFunc, 1, c.text, std::strlen(c.text), 0);
        EXPECT_EQ(line, c.expected);
    }
}

// An unknown kind with a nonzero mask gives null. A mask of 0 is stored even for that kind, but
// inactive. A file in a missing directory, a memory kind with no buffer and serial port 200 are
// stored inactive too, so no output takes an error line. Removing the same entry twice fails the
// second time.
TEST(TZeltoDebug, OutputsOpenCloseAndFailures) {
    TZeltoDebug log;
    TDebugSetup setup{};
    setup.TypeOut = 99;
    setup.Level = 1;
    EXPECT_EQ(log.Config_Add(&setup), nullptr);  // unknown kind
    setup.Level = 0;
    TZeltoDebugConfig* idle = log.Config_Add(&setup);  // mask 0: stored, inactive
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->Active, 0);
    setup.TypeOut = DBG_OUT_FILE;
    setup.Level = 0xF000010F;
    std::snprintf(setup.FilePath, sizeof(setup.FilePath), "/nonexistent-dir/x.log");
    TZeltoDebugConfig* missing = log.Config_Add(&setup);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Active, 0);
    setup.TypeOut = DBG_OUT_MEMORY;
    setup.Memory = nullptr;
    EXPECT_EQ(log.Config_Add(&setup)->Active, 0);
    setup.TypeOut = DBG_OUT_SERIAL;
    setup.SerPort = 200;
    EXPECT_EQ(log.Config_Add(&setup)->Active, 0);
    EXPECT_EQ(log.CheckLvl(DBG_ERROR), 0);
    EXPECT_EQ(log.Config_Remove(missing), 1);
    EXPECT_EQ(log.Config_Remove(missing), 0);
    EXPECT_EQ(log.Close(), 1);
}

// Each run builds a fresh global log on the same path. The second run must append, not truncate,
// and deleting the log ends each run's writes.
TEST(TZeltoDebug, FileOutputAppendsWholeLines) {
    const std::string path = TempPath("append.log");
    std::remove(path.c_str());
    for (int run = 0; run < 2; run++) {
        g_Debug = new TZeltoDebug;
        TDebugSetup setup{};
        setup.TypeOut = DBG_OUT_FILE;
        setup.HeadInfo = 0x01;
        setup.Level = 0xF000010F;
        setup.Flush = 1;
        std::snprintf(setup.FilePath, sizeof(setup.FilePath), "%s", path.c_str());
        ASSERT_EQ(g_Debug->Config_Add(&setup)->Active, 1);
        showDEBUG(DBG_INFO, kFile, kFunc, 1, "run %d\n", run);
        delete g_Debug;
        g_Debug = nullptr;
    }
    EXPECT_EQ(FileContent(path), "[DBINFO]:run 0\n[DBINFO]:run 1\n");
    std::remove(path.c_str());
}

// Four threads each write 2000 lines with a filler whose length and letter mark the thread. Every
// line read back must keep its full shape, and each thread's numbers must run on without gaps. The
// log is deleted only after every thread joins.
TEST(TZeltoDebug, ConcurrentWritersNeverTearLines) {
    const std::string path = TempPath("threads.log");
    std::remove(path.c_str());
    g_Debug = new TZeltoDebug;
    TDebugSetup setup{};
    setup.TypeOut = DBG_OUT_FILE;
    setup.HeadInfo = 0x03;
    setup.Level = 0xF000010F;
    setup.Flush = 1;
    std::snprintf(setup.FilePath, sizeof(setup.FilePath), "%s", path.c_str());
    g_Debug->Config_Add(&setup);
    constexpr int kThreads = 4;
    constexpr int kMessages = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t] {
            const std::string filler(100 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < kMessages; i++)
                showDEBUG(DBG_INFO, kFile, kFunc, 1, "T%d M%d %s\n", t, i, filler.c_str());
        });
    }
    for (auto& thread : threads)
        thread.join();
    delete g_Debug;
    g_Debug = nullptr;

    std::istringstream lines(FileContent(path));
    const std::regex shape(R"(\[TID_[0-9A-F]+\]\[PID_[0-9A-F]+\]\[DBINFO\]:T(\d) M(\d+) ([a-z]+))");
    std::map<int, int> next;
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        // next[t] starts at 0, so each thread's first line must be M0.
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "thread " << t << " lost or reordered a line";
        EXPECT_EQ(m[3].str(), std::string(100 + t * 37, static_cast<char>('a' + t)));
        count++;
    }
    // 4 × 2000 = 8000 lines, none lost or merged.
    EXPECT_EQ(count, kThreads * kMessages);
    std::remove(path.c_str());
}
