// Outside bytes as a log line shows them: no line breaks, no escape sequences, text as it is.
#include <gtest/gtest.h>

#include <string>

#include "TZeltoKavixInfo.h"
#include "TZeltoLogText.h"
#include "TZeltoMemory.h"
#include "TestLogCapture.h"

using namespace std::string_literals;

TEST(TZeltoLogText, ControlBytesAreShownAsHex) {
    const struct {
        std::string in;
        const char* shown;
    } cases[] = {
        {"plain text (1+2=3)", "plain text (1+2=3)"},
        {"a\tb", "a\tb"},
        {"line\nforged [DBERRO]", "line\\x0Aforged [DBERRO]"},
        {"cr\r\n", "cr\\x0D\\x0A"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"nul\0x"s, "nul\\x00x"},
        {"del\x7f", "del\\x7F"},
        {"versão café ✓", "versão café ✓"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\xC2\\x9B31m"},
        {"csi \x9b"
         "31m",
         "csi \\x9B31m"},
        {"bad \xff\xfe", "bad \\xFF\\xFE"},
        {"cut \xe2\x9c", "cut \\xE2\\x9C"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
        {"back\\slash", "back\\\\slash"},
        {"fake\\x0A", "fake\\\\x0A"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(TZeltoLogText(c.in.data(), c.in.size()).c_str(), c.shown) << c.shown;
        if (c.in.find('\0') == std::string::npos) {
            EXPECT_STREQ(TZeltoLogText(c.in.c_str()).c_str(), c.shown) << c.shown;
        }
    }
    EXPECT_STREQ(TZeltoLogText(nullptr).c_str(), "(null)");
}

// A device whose texts hold a line feed and a terminal escape: the log keeps one line per message and
// no escape byte.
TEST(TZeltoLogText, ADevicesTextsCannotForgeALogLine) {
    TestLogCapture log;
    // A raw line feed and ESC c (a terminal's reset) inside the texts, a JSON escape beside them.
    const std::string answer =
        "{\"fabrica\":[{\"macAddress\":\"02:00\nDBERRO: forged\","
        "\"versaoFirmware\":\"\x1b"
        "c-reset\\n\"}]}";
    TZeltoMemory text;
    text.Add(answer.data(), static_cast<uint32_t>(answer.size()));
    TZeltoKavixInfo info;
    ASSERT_EQ(info.LoadFromJSON(&text, 1, 0), 1);
    const std::string logged = log.Text();
    EXPECT_EQ(logged.find('\x1b'), std::string::npos);
    EXPECT_EQ(logged.find("\nDBERRO: forged"), std::string::npos) << logged;
    EXPECT_NE(logged.find("02:00\\x0ADBERRO: forged"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\\x1Bc-reset\\\\n"), std::string::npos) << logged;
}
