// The standard routines: number and text conversions, the rotating text pool, hexadecimal texts,
// files and directories, and the trace lines of the routines that write them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TZeltoRotPadroes.h"
#include "TestCommaLocale.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"

namespace {

// Two upper-case digits per byte, as a reference the routine's fast path is checked against.
std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X", b);
        hex += digits;
    }
    return hex;
}

}  // namespace

TEST(TZeltoRotPadroes, HostnameIsIPV4) {
    struct Case {
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"192.0.2.1", 1}, {"0.0.0.0", 1},   {"255.255.255.254", 1}, {"010.1.1.1", 1},  {"256.1.1.1", 0},
        {"1.2.3", 0},     {"1.2.3.4.5", 0}, {"1..2.3", 0},          {".1.2.3", 0},     {"1.2.3.4.", 0},
        {"a.b.c.d", 0},   {"", 0},          {"1.2.3.1000", 0},      {"1.2.3.0255", 0}, {" 1.2.3.4", 0},
        {"1.2.3.+4", 0},  {"1.2.3.-4", 0},  {"localhost", 0},       {"1.2.3.4 ", 0},   {"999.999.999.999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZTRP.HostnameIsIPV4(c.text), c.result) << "[" << c.text << "]";
}

TEST(TZeltoRotPadroes, HostnameIsIPV4TraceAndNull) {
    // Only the IP layer's head channel and the error channel.
    TestLogCapture log(0x01, 0x00800008u);
    EXPECT_EQ(ZTRP.HostnameIsIPV4("198.51.100.1"), 1);
    EXPECT_EQ(ZTRP.HostnameIsIPV4(nullptr), 0);
    EXPECT_EQ(log.Text(),
              "[DBHEAD]: <TZeltoRotPadroes::HostnameIsIPV4 HostName=[198.51.100.1]>\n"
              "[DBHEAD]: </TZeltoRotPadroes::HostnameIsIPV4 result=[1]>\n"
              "[DBHEAD]: <TZeltoRotPadroes::HostnameIsIPV4 HostName=[NULL]>\n"
              "[DBERRO]:  Parametros invalidos, HostName=[(nil)]\n"
              "[DBHEAD]: </TZeltoRotPadroes::HostnameIsIPV4 result=[0]>\n");
}

TEST(TZeltoRotPadroes, TextToInt) {
    struct Case {
        const char* text;
        int len;  // -1: the one-argument form
        int64_t value;
    };
    const Case cases[] = {
        {"12345678901234567890", -1, 1234567890123456789},  // only the first 19 characters
        {"12345678901234567890", 40, 1234567890123456789},
        {" -42x", -1, -42},
        {"\t+7", -1, 7},
        {"abc", -1, 0},
        {"", -1, 0},
        {"12345", 2, 12},
        {"12345", 0, 0},
        {"5", 1000, 5},                                     // a length past the text stops at its end
        {"9999999999999999999", -1, INT64_MAX},             // saturates instead of overflowing
        {"-9999999999999999999", -1, -999999999999999999},  // the sign takes one of the 19
    };
    for (const Case& c : cases) {
        const int64_t value = c.len < 0 ? ZTRP.TextToInt(c.text) : ZTRP.TextToInt(c.text, c.len);
        EXPECT_EQ(value, c.value) << "[" << c.text << "] len " << c.len;
    }
    EXPECT_EQ(ZTRP.TextToInt(nullptr), 0);
    EXPECT_EQ(ZTRP.TextToInt(nullptr, 5), 0);
}

TEST(TZeltoRotPadroes, TextToFloat) {
    struct Case {
        const char* text;
        int len;
        double value;
    };
    const Case cases[] = {
        {"1.5", -1, 1.5},     {" -2.25e2x", -1, -225.0},
        {"3.14159", 4, 3.14}, {"abc", -1, 0.0},
        {"", -1, 0.0},        {"0.1234567890123456789", -1, 0.123456789012345678},
    };
    for (const Case& c : cases) {
        const double value = c.len < 0 ? ZTRP.TextToFloat(c.text) : ZTRP.TextToFloat(c.text, c.len);
        EXPECT_DOUBLE_EQ(value, c.value) << "[" << c.text << "]";
    }
    EXPECT_EQ(ZTRP.TextToFloat(nullptr), 0.0);
}

TEST(TZeltoRotPadroes, TextToFloatIgnoresTheUserLocale) {
    double value = 0;
    {
        TestCommaLocale comma;
        if (comma.name == nullptr)
            GTEST_SKIP() << "no locale with a decimal comma is installed";
        value = ZTRP.TextToFloat("1.5");
    }
    EXPECT_DOUBLE_EQ(value, 1.5);
}

TEST(TZeltoRotPadroes, CharToHexAscii) {
    struct Case {
        std::vector<uint8_t> bytes;
        int perLine;
        int prefix;
        const char* text;
    };
    const Case cases[] = {
        {{0x01, 0xAB}, 0, 0, "01AB"},
        {{0x01, 0xAB}, 0, 1, "0x01,0xAB"},
        {{0x01, 0x02, 0x03}, 2, 0, "0102\n03"},
        {{0x01, 0x02, 0x03, 0x04}, 2, 0, "0102\n0304"},  // no line feed after the last byte
        {{0x01, 0x02, 0x03, 0x04, 0x05}, 2, 1, "0x01,0x02,\n0x03,0x04,\n0x05"},
        {{0x01, 0x02, 0x03}, 1, 1, "0x01,0x02,\n0x03"},  // the first byte never ends a line
        {{0xFF}, 3, 1, "0xFF"},
        {{0x0A, 0xBC}, -4, 0, "0ABC"},  // a negative count means no line feeds
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(
            ZTRP.CharToHexAscii(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.perLine, c.prefix),
            c.text);
    }

    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(ZTRP.CharToHexAscii(all.data(), 256), HexOf(all));

    // The densest text there is: every byte on its own line, with prefix and comma. A block too
    // small for it would be written past its end (which the address sanitizer build catches).
    const std::vector<uint8_t> many(4096, 0x5A);
    const std::string dense = ZTRP.CharToHexAscii(many.data(), 4096, 1, 1);
    EXPECT_EQ(dense.size(), 4096u * 5 - 1 + 4094);
}

TEST(TZeltoRotPadroes, CharToHexAsciiRefusesNothingToConvert) {
    TestLogCapture log(0x01, 0x8u);
    const uint8_t byte = 1;
    EXPECT_STREQ(ZTRP.CharToHexAscii(nullptr, 4), "");
    EXPECT_STREQ(ZTRP.CharToHexAscii(&byte, 0), "");
    EXPECT_TRUE(
        log.Contains("TZeltoRotPadroes::CharToHexAscii: Parametro invalido, buff=[(nil)] lenBuff=[4]\n"));
    EXPECT_TRUE(log.Contains("lenBuff=[0]\n"));
}

TEST(TZeltoRotPadroes, SixthPoolTextReusesTheFirstBlock) {
    const uint8_t bytes[6][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
    const char* texts[6];
    for (int i = 0; i < 6; i++)
        texts[i] = ZTRP.CharToHexAscii(bytes[i], 2);
    for (int i = 1; i < 5; i++) {
        EXPECT_NE(texts[i], texts[0]);
        EXPECT_EQ(texts[i], HexOf({bytes[i][0], bytes[i][1]}));  // still intact
    }
    EXPECT_EQ(texts[5], texts[0]);
    EXPECT_STREQ(texts[0], "0606");

    // A reused block comes back wiped, even where the last text did not reach.
    char* first = ZTRP.AllocControl_GetNextBuffer(16);
    std::memset(first, 'x', 17);
    for (int i = 0; i < 4; i++)
        ZTRP.AllocControl_GetNextBuffer(16);
    char* again = ZTRP.AllocControl_GetNextBuffer(8);
    ASSERT_EQ(again, first);
    EXPECT_EQ(std::string(again, 17), std::string(17, '\0'));
}

TEST(TZeltoRotPadroes, EachThreadHasItsOwnPool) {
    const uint8_t mine[] = {0x12, 0x34};
    const char* kept = ZTRP.CharToHexAscii(mine, 2);
    std::thread([] {
        const uint8_t other[] = {0xEE, 0xEE, 0xEE};
        for (int i = 0; i < 6; i++)
            ZTRP.CharToHexAscii(other, 3);
    }).join();
    EXPECT_STREQ(kept, "1234");  // the other thread's requests never touch this thread's blocks

    // Every thread converts texts of changing lengths (so blocks move) and checks that its text of
    // four requests ago is still intact: a pool shared between threads breaks that at once.
    auto work = [](uint8_t seed, int* failures) {
        for (int round = 0; round < 2000; round++) {
            const std::vector<uint8_t> mine(1 + (round + seed) % 40, seed);
            const char* kept = ZTRP.CharToHexAscii(mine.data(), static_cast<uint32_t>(mine.size()));
            for (int i = 0; i < 4; i++) {
                const std::vector<uint8_t> other(1 + (round * 7 + i) % 60, static_cast<uint8_t>(i));
                ZTRP.CharToHexAscii(other.data(), static_cast<uint32_t>(other.size()));
            }
            if (kept != HexOf(mine))
                (*failures)++;
        }
    };
    int failures[3] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back(work, static_cast<uint8_t>(0xA0 + t), &failures[t]);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures[0] + failures[1] + failures[2], 0);
}

TEST(TZeltoRotPadroes, ToChar) {
    EXPECT_STREQ(ZTRP.ToChar(u"/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_STREQ(ZTRP.ToChar(u"Porta", 3), "Por");
    EXPECT_STREQ(ZTRP.ToChar(u"a\u00e7\u00e3o"), "a\xe7\xe3o");  // low bytes of each unit
    EXPECT_STREQ(ZTRP.ToChar(u""), "");

    TestLogCapture log(0x01, 0x8u);
    EXPECT_STREQ(ZTRP.ToChar(nullptr), "");
    EXPECT_EQ(log.Text(), "[DBERRO]:Parametro invalido BuffInput=[NULL] na ToChar\n");
}

TEST(TZeltoRotPadroes, UpperCaseForms) {
    TZeltoMemory buffer;
    buffer.Add("old content");
    EXPECT_EQ(ZTRP.UpperCase("conf", &buffer), 4);
    EXPECT_STREQ(buffer.GetText(), "CONF");

    buffer.LoadFromMemory("grupo", 5);
    EXPECT_EQ(ZTRP.UpperCase(buffer.GetText(), &buffer), 5);  // the buffer's own content
    EXPECT_STREQ(buffer.GetText(), "GRUPO");

    // A text inside the buffer it replaces must survive the buffer being emptied.
    buffer.LoadFromMemory("[Log]", 5);
    EXPECT_EQ(ZTRP.UpperCase(buffer.GetText() + 1, &buffer), 4);
    EXPECT_STREQ(buffer.GetText(), "LOG]");

    EXPECT_EQ(ZTRP.UpperCase(static_cast<const char*>(nullptr), &buffer), 0);
    EXPECT_EQ(ZTRP.UpperCase("x", nullptr), 0);

    char text[] = "install";
    char out[8] = {};
    EXPECT_EQ(ZTRP.UpperCase(text, 3, out), 3);
    EXPECT_STREQ(out, "INS");
    EXPECT_STREQ(text, "install");
}

TEST(TZeltoRotPadroes, CopyMemInverseBytes) {
    const uint8_t source[] = {0x01, 0x02, 0x03};
    uint8_t dest[3] = {};
    EXPECT_EQ(ZTRP.CopyMemInverseBytes(dest, source, 3), 3u);
    EXPECT_EQ(dest[0], 0x03);
    EXPECT_EQ(dest[1], 0x02);
    EXPECT_EQ(dest[2], 0x01);

    TestLogCapture log(0x01, 0x8u);
    EXPECT_EQ(ZTRP.CopyMemInverseBytes(nullptr, source, 3), 0u);
    EXPECT_TRUE(
        log.Contains("Parametro invalido na Falha CopyMemInverseBytes, buffDest=[(nil)] buffOrigem=["));
}

TEST(TZeltoRotPadroes, SmallConversions) {
    EXPECT_STREQ(ZTRP.YesNoText(1), "Sim");
    EXPECT_STREQ(ZTRP.YesNoText(-3), "Sim");
    EXPECT_STREQ(ZTRP.YesNoText(0), "Nao");
    EXPECT_EQ(ZTRP.SwapBytes16(0x1234), 0x3412);
    EXPECT_EQ(ZTRP.SwapBytes16(0x00FF), 0xFF00);
}

TEST(TZeltoRotPadroes, FileAndDirectoryExist) {
    TestTempDir tmp;
    const std::string file = tmp.File("x.ini", "[GERAL]\n");
    const std::string empty = tmp.File("empty", "");
    const std::string missing = tmp / "missing";
    struct Case {
        const char* path;
        int file;
        int directory;
    };
    const Case cases[] = {
        {file.c_str(), 1, 0},    {empty.c_str(), 1, 0}, {tmp.path.c_str(), 0, 1},
        {missing.c_str(), 0, 0}, {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZTRP.FileExists(c.path), c.file) << (c.path ? c.path : "NULL");
        EXPECT_EQ(ZTRP.DirectoryExists(c.path), c.directory) << (c.path ? c.path : "NULL");
    }
}

TEST(TZeltoRotPadroes, HeadWordsOfTheFileRoutines) {
    TestTempDir tmp;
    const std::string file = tmp.File("x.ini", "a");
    {
        // The main head channel alone: FileExists writes there, the frequent routines do not.
        TestLogCapture log(0x01, 0x1u);
        ZTRP.FileExists(file.c_str());
        ZTRP.DirectoryExists(tmp.path.c_str());
        EXPECT_EQ(log.Text(), "[DBHEAD]: <TZeltoRotPadroes::FileExists FileName=[" + file +
                                  "]>\n[DBHEAD]: </TZeltoRotPadroes::FileExists result=[1]>\n");
    }
    TestLogCapture log(0x01, 0x02000000u);
    ZTRP.CreatePath(tmp.path.c_str(), 0);
    EXPECT_EQ(log.Text(), "[DBHEAD]: <TZeltoRotPadroes::CreatePath PathName=[" + tmp.path +
                              "] CreateRecursive=[0]>\n"
                              "[DBHEAD]:   <TZeltoRotPadroes::DirectoryExists PathName=[" +
                              tmp.path +
                              "/]>\n"
                              "[DBHEAD]:   </TZeltoRotPadroes::DirectoryExists result=[1]>\n"
                              "[DBHEAD]: </TZeltoRotPadroes::CreatePath result=[1]>\n");
}

TEST(TZeltoRotPadroes, CreatePath) {
    TestTempDir tmp;
    namespace fs = std::filesystem;
    struct Case {
        std::string path;
        int recursive;
        int result;
    };
    const Case cases[] = {
        {tmp / "a/b/c", 1, 1},   // every level, outermost first
        {tmp / "a/b/c", 1, 1},   // all there already
        {tmp / "a/b/c/", 1, 1},  // a trailing "/"
        {tmp / "a//b/d", 1, 1},  // a doubled "/"
        {tmp / "a/e", 0, 1},     // one level under an existing one
        {tmp / "f/g", 0, 0},     // not recursive: the missing parent is not made
        {tmp / "a/b/c", 0, 1},   // not recursive, there already
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZTRP.CreatePath(c.path.c_str(), c.recursive), c.result) << c.path;
        EXPECT_EQ(fs::is_directory(c.path), c.result == 1) << c.path;
    }
    EXPECT_FALSE(fs::exists(tmp / "f"));
    EXPECT_EQ(ZTRP.CreatePath(nullptr, 1), 0);
}

TEST(TZeltoRotPadroes, CreatePathRelative) {
    TestTempDir tmp;
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(chdir(tmp.path.c_str()), 0);
    const int result = ZTRP.CreatePath("rel/dir", 1);
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "rel/dir"));
}

TEST(TZeltoRotPadroes, CreatePathFailsOnAFileInTheWay) {
    TestTempDir tmp;
    const std::string file = tmp.File("file", "x");
    TestLogCapture log(0x01, 0x8u);
    EXPECT_EQ(ZTRP.CreatePath((file + "/sub").c_str(), 1), 0);
    EXPECT_EQ(ZTRP.CreatePath(file.c_str(), 0), 0);
    const std::string line = "Falha na CreateDir, PathName=[" + file + "] Erro=[0x00000011: File exists]\n";
    EXPECT_TRUE(log.Contains(line.c_str())) << log.Text();
    EXPECT_EQ(FileContent(file), "x");
}

TEST(TZeltoRotPadroes, CreatePathTakesLongPathsWhole) {
    TestTempDir tmp;
    namespace fs = std::filesystem;
    // Past 255 characters in all: made exactly, not cut into some other directory.
    const std::string outer = tmp / std::string(200, 'a');
    const std::string deep = outer + "/" + std::string(100, 'b');
    ASSERT_GT(deep.size(), 255u);
    EXPECT_EQ(ZTRP.CreatePath(deep.c_str(), 1), 1);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(std::distance(fs::directory_iterator(outer), fs::directory_iterator()), 1);

    // A name longer than the file system allows fails and leaves nothing behind.
    const std::string tooLong = tmp / std::string(300, 'c');
    EXPECT_EQ(ZTRP.CreatePath(tooLong.c_str(), 1), 0);
    EXPECT_EQ(ZTRP.CreatePath(tooLong.c_str(), 0), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
}

TEST(TZeltoRotPadroes, LoadFileToMemory) {
    TestTempDir tmp;
    const std::string content("ab\0cd", 5);
    const std::string file = tmp.File("data.bin", content);

    uint8_t* data = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(ZTRP.LoadFileToMemory(file.c_str(), &data, &len), 1);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), len), content);
    EXPECT_EQ(data[len], 0);  // the storage is one byte longer and zeroed
    std::free(data);
    EXPECT_EQ(ZTRP.LoadFileToMemory(file.c_str(), nullptr, &len), 1);  // nothing kept, nothing lost

    // Failures leave the outs as they were.
    const std::string empty = tmp.File("empty", "");
    for (const std::string& bad : {empty, tmp / "missing", tmp.path}) {
        uint8_t sentinel = 0;
        data = &sentinel;
        len = 77;
        EXPECT_EQ(ZTRP.LoadFileToMemory(bad.c_str(), &data, &len), 0) << bad;
        EXPECT_EQ(data, &sentinel);
        EXPECT_EQ(len, 77u);
    }
}

TEST(TZeltoRotPadroes, AppendSaveFileToMemory) {
    TestTempDir tmp;
    const std::string file = tmp / "out.csv";
    EXPECT_EQ(ZTRP.AppendSaveFileToMemory(file.c_str(), "abc", 3), 1);
    EXPECT_EQ(ZTRP.AppendSaveFileToMemory(file.c_str(), "de", 2, "ab"), 1);
    EXPECT_EQ(FileContent(file), "abcde");

    // Nothing to write is a failure, though "wb" has already emptied the file.
    EXPECT_EQ(ZTRP.AppendSaveFileToMemory(file.c_str(), "x", 0, "wb"), 0);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    EXPECT_EQ(ZTRP.AppendSaveFileToMemory((tmp / "no/such/dir").c_str(), "x", 1), 0);
}
