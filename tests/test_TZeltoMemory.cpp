// The byte buffer: storage states, appending in all forms, the rolling limit, insert and delete,
// search and replace, the line cursor, files, and the zero that always follows the content.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TZeltoMemory.h"
#include "TestLogCapture.h"

using namespace std::string_literals;

namespace {

// Copies exactly LenFileData bytes, so zero bytes inside the content are kept; a buffer without
// storage reads as empty.
std::string Content(const TZeltoMemory& m) {
    return m.FileData != nullptr ? std::string(reinterpret_cast<const char*>(m.FileData), m.LenFileData) : "";
}

// The content, and the zero after it that lets every buffer be read as a text.
testing::AssertionResult Holds(const TZeltoMemory& m, const std::string& expected) {
    if (m.FileData == nullptr)
        return testing::AssertionFailure() << "no storage";
    if (Content(m) != expected) {
        return testing::AssertionFailure() << "content [" << testing::PrintToString(Content(m))
                                           << "] expected [" << testing::PrintToString(expected) << "]";
    }
    // Reading one byte past the length requires the storage to hold at least LenFileData + 1
    // bytes.
    if (m.FileData[m.LenFileData] != 0)
        return testing::AssertionFailure() << "no zero after the content";
    return testing::AssertionSuccess();
}

// A failed ASSERT here returns only from this helper, not from the calling test; the test carries
// on with whatever was loaded.
void Load(TZeltoMemory& m, const std::string& text) {
    ASSERT_EQ(m.LoadFromMemory(text.data(), static_cast<uint32_t>(text.size())), 1);
}

std::vector<std::string> Lines(TZeltoMemory& m) {
    std::vector<std::string> lines;
    TZeltoMemory line;
    m.FirstLine();
    // Bounded so that a cursor that stops advancing fails the test instead of hanging it.
    for (uint32_t i = 0; i <= m.LenFileData + 1 && m.GetLine(&line) == 1; ++i) {
        lines.push_back(Content(line));
        m.NextLine();
    }
    return lines;
}

}  // namespace

// With no storage, GetText still returns an empty text rather than null, and lookups and line
// reads report failure.
TEST(TZeltoMemory, NewBufferHasNoStorage) {
    TZeltoMemory m;
    TZeltoMemory out;
    EXPECT_EQ(m.FileData, nullptr);
    EXPECT_EQ(m.LenFileData, 0u);
    EXPECT_STREQ(m.GetText(), "");
    EXPECT_EQ(m.FindInData("a"), nullptr);
    m.FirstLine();
    EXPECT_EQ(m.GetLine(&out), 0);
    EXPECT_EQ(m.GetBetween("[", "]", &out), 0);
}

// Every path to empty content must still create storage holding one zero, unlike a new buffer,
// which has none. One case allocates 100000 zero bytes and deletes them all.
TEST(TZeltoMemory, EmptyContentKeepsOneZeroByte) {
    const std::vector<std::pair<const char*, std::function<int(TZeltoMemory&)>>> cases = {
        {"Add of 0 bytes", [](TZeltoMemory& m) { return m.Add("x", 0); }},
        {"Add of an empty text", [](TZeltoMemory& m) { return m.Add(""); }},
        {"LoadFromMemory of 0 bytes", [](TZeltoMemory& m) { return m.LoadFromMemory("x", 0); }},
        {"delete of everything",
         [](TZeltoMemory& m) {
             m.Alloc(100000);
             return m.DeleteBytes(0, 100000);
         }},
        {"DeleteBytes of nothing", [](TZeltoMemory& m) { return m.DeleteBytes(0, 0); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        TZeltoMemory m;
        EXPECT_EQ(op(m), 1);
        EXPECT_TRUE(Holds(m, ""));
    }
}

// Clear drops the storage and the line cursor but keeps the MaxSize and CutFullLine set by
// SetMaxSize(10, 1).
TEST(TZeltoMemory, ClearDropsStorageButKeepsTheLimit) {
    TZeltoMemory m;
    m.SetMaxSize(10, 1);
    Load(m, "a\nb");
    m.FirstLine();
    m.NextLine();
    EXPECT_EQ(m.Clear(), 1);
    EXPECT_EQ(m.FileData, nullptr);
    EXPECT_EQ(m.LenFileData, 0u);
    EXPECT_EQ(m.LineStart, 0u);
    EXPECT_EQ(m.LineSize, 0u);
    EXPECT_EQ(m.MaxSize, 10u);
    EXPECT_EQ(m.CutFullLine, 1u);
}

// All steps run on the same buffer, so each expected content is the previous one plus that step's
// bytes. A step returning 0 leaves the content as it was. Null sources and Alloc append zeros, and
// the other buffer is copied with its inner zero.
TEST(TZeltoMemory, AppendForms) {
    TZeltoMemory m;
    TZeltoMemory other;
    Load(other, "o\0p"s);
    struct Step {
        const char* name;
        std::function<int(TZeltoMemory&)> op;
        int result;
        std::string content;
    };
    const std::vector<Step> steps = {
        {"bytes", [](TZeltoMemory& b) { return b.Add("ab", 2); }, 1, "ab"},
        {"one byte", [](TZeltoMemory& b) { return b.Add(uint8_t{0}); }, 1, "ab\0"s},
        {"null source gives zeros",
         [](TZeltoMemory& b) { return b.Add(static_cast<const void*>(nullptr), 2); }, 1, "ab\0\0\0"s},
        {"Alloc gives zeros", [](TZeltoMemory& b) { return b.Alloc(1); }, 1, "ab\0\0\0\0"s},
        {"text", [](TZeltoMemory& b) { return b.Add("cd"); }, 1, "ab\0\0\0\0cd"s},
        {"null text", [](TZeltoMemory& b) { return b.Add(static_cast<const char*>(nullptr)); }, 0,
         "ab\0\0\0\0cd"s},
        {"other buffer", [&](TZeltoMemory& b) { return b.Add(&other); }, 1, "ab\0\0\0\0cdo\0p"s},
        {"null buffer", [](TZeltoMemory& b) { return b.Add(static_cast<const TZeltoMemory*>(nullptr)); }, 0,
         "ab\0\0\0\0cdo\0p"s},
        {"format", [](TZeltoMemory& b) { return b.AddFormat("%d-%s", 7, "x"); }, 1, "ab\0\0\0\0cdo\0p7-x"s},
        {"format to nothing", [](TZeltoMemory& b) { return b.AddFormat("%s", ""); }, 0,
         "ab\0\0\0\0cdo\0p7-x"s},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.op(m), s.result);
        EXPECT_TRUE(Holds(m, s.content));
    }
}

// Only the low byte of each UTF-16 unit is kept: U+0141 becomes 0x41 and U+20AC becomes 0xAC. A
// length of -1 reads to the terminator; length 0 or an empty or null text appends nothing and
// returns 0.
TEST(TZeltoMemory, Utf16AddKeepsTheLowByteOfEachUnit) {
    struct Case {
        std::u16string text;
        int len;
        bool nullText;
        int result;
        std::string appended;
    };
    const std::vector<Case> cases = {
        {u"\u0041\u00E9", -1, false, 1, "\x41\xE9"},
        {u"\u0141\u20AC", -1, false, 1, "\x41\xAC"},
        {u"abc", 2, false, 1, "ab"},
        {u"abc", 0, false, 0, ""},
        {u"", -1, false, 0, ""},
        {u"", -1, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.appended));
        TZeltoMemory m;
        Load(m, ">");
        EXPECT_EQ(m.Add(c.nullText ? nullptr : c.text.c_str(), c.len), c.result);
        EXPECT_TRUE(Holds(m, ">" + c.appended));
    }
}

// With a key, source byte i is XORed with key[i % lenKey], e.g. 0x01^0xFF=0xFE and 0x02^0x0F=0x0D,
// and the result is appended whatever position and invert say. Without a key, invert reverses the
// source and the position inserts; a null source appends zeros.
TEST(TZeltoMemory, AddWithXORPaths) {
    const uint8_t key[] = {0xFF, 0x0F};
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    struct Case {
        const char* name;
        uint32_t pos;
        const void* key;
        uint32_t lenKey;
        const void* source;
        uint32_t len;
        int invert;
        int result;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"key repeats over the source", 0, key, 2, bytes, 5, 0, 1, "xy\xFE\x0D\xFC\x0B\xFA"},
        {"key ignores position and invert", 1, key, 2, bytes, 2, 1, 1, "xy\xFE\x0D"},
        {"key with nothing to add fails", 0, key, 2, bytes, 0, 0, 0, "xy"},
        {"key of length 0 is no key", 0, key, 0, "ab", 2, 0, 1, "xyab"},
        {"inverted append", 0, nullptr, 0, "abc", 3, 1, 1, "xycba"},
        {"inverted insert", 1, nullptr, 0, "abc", 3, 1, 1, "xcbay"},
        {"insert", 1, nullptr, 0, "abc", 3, 0, 1, "xabcy"},
        {"position past the end appends", 9, nullptr, 0, "abc", 3, 0, 1, "xyabc"},
        {"null source appends zeros", 1, nullptr, 0, nullptr, 2, 0, 1, "xy\0\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZeltoMemory m;
        Load(m, "xy");
        EXPECT_EQ(m.AddWithXOR(c.pos, c.key, c.lenKey, c.source, c.len, c.invert), c.result);
        EXPECT_TRUE(Holds(m, c.content));
    }
}

// MaxSize 10 keeps the newest bytes: the 25-byte source leaves its last 10, "fghijklmno", whether
// loaded or appended after "ab\ncd".
TEST(TZeltoMemory, LimitKeepsTheNewestBytes) {
    const std::string source = "0123456789abcdefghijklmno";  // 25 bytes
    TZeltoMemory loaded;
    loaded.SetMaxSize(10, 0);
    EXPECT_EQ(loaded.LoadFromMemory(source.data(), 25), 1);
    EXPECT_TRUE(Holds(loaded, "fghijklmno"));

    TZeltoMemory added;
    added.SetMaxSize(10, 1);
    Load(added, "ab\ncd");
    EXPECT_EQ(added.Add(source.data(), 25), 1);
    EXPECT_TRUE(Holds(added, "fghijklmno"));

    // The limit applies before anything is allocated: a huge zero fill costs only the limit.
    TZeltoMemory zeros;
    zeros.SetMaxSize(10, 0);
    Load(zeros, "ab");
    EXPECT_EQ(zeros.Alloc(UINT32_MAX), 1);
    EXPECT_TRUE(Holds(zeros, std::string(10, '\0')));
    EXPECT_LE(malloc_usable_size(zeros.FileData), 64u);

    TZeltoMemory utf16;
    utf16.SetMaxSize(3, 0);
    EXPECT_EQ(utf16.Add(u"abcdef"), 1);
    EXPECT_TRUE(Holds(utf16, "def"));
}

// When content plus addition passes 10 bytes, the oldest bytes go first. With cut 1, the rest of a
// partial first line also goes, through its line end: "ab\ncdefgh" + "xyz" keeps "\ncdefghxyz",
// and cutting leaves "cdefghxyz". "\r\n", "\n\r" or a lone "\r" each count as one end. Without a
// line end in the kept part, nothing more is cut.
TEST(TZeltoMemory, LimitCutsWholeLeadingLines) {
    struct Case {
        std::string content;
        std::string added;
        uint32_t cut;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ab\ncdefgh", "xyz", 1, "cdefghxyz"}, {"ab\ncdefgh", "xyz", 0, "\ncdefghxyz"},
        {"ab\r\ncdefg", "xyz", 1, "cdefgxyz"}, {"ab\n\rcdefg", "xyz", 1, "cdefgxyz"},
        {"ab\rcdefgh", "xyz", 1, "cdefghxyz"}, {"abcde\nfgh", "xy", 1, "fghxy"},
        {"abcdefghi", "xyz", 1, "cdefghixyz"}, {"abc", "xyz", 1, "abcxyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content) + " cut " + std::to_string(c.cut));
        TZeltoMemory m;
        m.SetMaxSize(10, c.cut);
        Load(m, c.content);
        EXPECT_EQ(m.Add(c.added.c_str()), 1);
        EXPECT_TRUE(Holds(m, c.expected));
    }
}

// Insert trims from the end: "abcdefgh" with XYZ at 2 is 11 bytes and loses "h". With limit 8 only
// five old bytes fit, so position 6 falls to 5. AddWithXOR trims from the front instead:
// "bcdefXYZgh" loses "a", and when its place itself is dropped, XYZ stays with only the newest old
// byte.
TEST(TZeltoMemory, InsertUnderLimitStaysInsideTheContent) {
    struct Case {
        const char* name;
        uint32_t maxSize;
        std::function<int(TZeltoMemory&)> op;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"insert drops the newest bytes", 10, [](TZeltoMemory& m) { return m.Insert(2, "XYZ", 3); },
         "abXYZcdefg"},
        {"insert position beyond what is left", 8, [](TZeltoMemory& m) { return m.Insert(6, "XYZ", 3); },
         "abcdeXYZ"},
        {"insert longer than the limit", 4, [](TZeltoMemory& m) { return m.Insert(2, "UVWXYZ", 6); }, "WXYZ"},
        {"positioned add keeps its place", 10,
         [](TZeltoMemory& m) { return m.AddWithXOR(6, nullptr, 0, "XYZ", 3, 0); }, "bcdefXYZgh"},
        {"positioned add whose place was dropped", 4,
         [](TZeltoMemory& m) { return m.AddWithXOR(2, nullptr, 0, "XYZ", 3, 0); }, "XYZh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZeltoMemory m;
        Load(m, "abcdefgh");
        m.SetMaxSize(c.maxSize, 0);
        EXPECT_EQ(c.op(m), 1);
        EXPECT_TRUE(Holds(m, c.expected));
    }
}

// A position at or past the end appends, even on an empty buffer. Inside the content, a null
// source or zero length fails and changes nothing.
TEST(TZeltoMemory, Insert) {
    struct Case {
        const char* name;
        std::string initial;
        uint32_t pos;
        const char* source;
        uint32_t len;
        int result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"inside", "abcd", 2, "XY", 2, 1, "abXYcd"},
        {"at the start", "abcd", 0, "XY", 2, 1, "XYabcd"},
        {"at the end appends", "abcd", 4, "XY", 2, 1, "abcdXY"},
        {"beyond the end appends", "abcd", 99, "XY", 2, 1, "abcdXY"},
        {"into an empty buffer appends", "", 3, "XY", 2, 1, "XY"},
        {"null source inside fails", "abcd", 1, nullptr, 2, 0, "abcd"},
        {"nothing inside fails", "abcd", 1, "XY", 0, 0, "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TZeltoMemory m;
        Load(m, c.initial);
        EXPECT_EQ(m.Insert(c.pos, c.source, c.len), c.result);
        EXPECT_TRUE(Holds(m, c.expected));
    }
}

// Position plus count must stay within the 6 bytes: 4+3 fails, while a count of 0 is accepted up
// to position 6. The UINT32_MAX cases must fail rather than wrap around.
TEST(TZeltoMemory, DeleteBytes) {
    struct Case {
        uint32_t pos;
        uint32_t count;
        int result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, 2, 1, "adef"},
        {4, 2, 1, "abcd"},
        {4, 3, 0, "abcdef"},
        {3, 0, 1, "abcdef"},
        {6, 0, 1, "abcdef"},
        {7, 0, 0, "abcdef"},
        {0, 6, 1, ""},
        {UINT32_MAX, 2, 0, "abcdef"},
        {2, UINT32_MAX, 0, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos) + "+" + std::to_string(c.count));
        TZeltoMemory m;
        Load(m, "abcdef");
        EXPECT_EQ(m.DeleteBytes(c.pos, c.count), c.result);
        EXPECT_TRUE(Holds(m, c.expected));
    }
}

// Every occurrence is removed and the result is 1 even when none was found; a null or empty text
// returns 0.
TEST(TZeltoMemory, DeleteString) {
    struct Case {
        std::string initial;
        const char* text;
        int result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"x-x-x", "x", 1, "--"},
        // Each search starts over, so deleting can join the rest into a new occurrence.
        {"aabb", "ab", 1, ""},
        {"abc", "z", 1, "abc"},
        {"abc", nullptr, 0, "abc"},
        {"abc", "", 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial + " - " + (c.text ? c.text : "null"));
        TZeltoMemory m;
        Load(m, c.initial);
        EXPECT_EQ(m.DeleteString(c.text), c.result);
        EXPECT_TRUE(Holds(m, c.expected));
    }
}

// The result is the number of replacements plus one, so 1 means nothing was found and 0 means the
// search text was invalid. "a,b,c" has two commas and gives 3; a null replacement deletes.
TEST(TZeltoMemory, ChangeStringCountsReplacementsFromOne) {
    struct Case {
        std::string initial;
        const char* search;
        const char* replace;
        int result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", "\r", "\n", 2, "a\n\nb"},
        {"abc", "x", "y", 1, "abc"},
        {"a,b,c", ",", "; ", 3, "a; b; c"},
        {"a,b,c", ",", nullptr, 3, "abc"},
        {"a,b", ",", "", 2, "ab"},
        {"aabb", "ab", "", 3, ""},
        // A replacement that holds the search text is not searched again.
        {"x.y.z", ".", "<.>", 3, "x<.>y<.>z"},
        {"a\\b", "\\", "\\\\", 2, "a\\\\b"},
        {"abc", nullptr, "x", 0, "abc"},
        {"abc", "", "x", 0, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial + " / " + (c.search ? c.search : "null"));
        TZeltoMemory m;
        Load(m, c.initial);
        EXPECT_EQ(m.ChangeString(c.search, c.replace), c.result);
        EXPECT_TRUE(Holds(m, c.expected));
    }
}

TEST(TZeltoMemory, ChangeStringLogsAnInvalidSearch) {
    // The capture keeps error lines, so the rejected null search must leave a [DBERRO] line with
    // the parameter name.
    TestLogCapture log(0x01, 0x8);
    TZeltoMemory m;
    Load(m, "abc");
    EXPECT_EQ(m.ChangeString(nullptr, "x"), 0);
    EXPECT_TRUE(log.Contains("[DBERRO]:Parametro invalido, BuffSearch=[")) << log.Text();
}

// A null start reads from the beginning and a null stop reads to the end, but not both. The stop
// must follow the start, so "]x[" fails. A failed search empties out when the source has content;
// the source itself never changes.
TEST(TZeltoMemory, GetBetween) {
    struct Case {
        std::string content;
        const char* start;
        const char* stop;
        int result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"[GERAL]", "[", "]", 1, "GERAL"},
        {"LOG_Level=3", nullptr, "=", 1, "LOG_Level"},
        {"LOG_Level=3", "=", nullptr, 1, "3"},
        {"a=b=c", "=", "=", 1, "b"},
        {"[]", "[", "]", 1, ""},
        {"]x[", "[", "]", 0, ""},
        {"abc", "[", "]", 0, ""},
        {"abc", nullptr, "]", 0, ""},
        {"abc", nullptr, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TZeltoMemory m;
        TZeltoMemory out;
        Load(m, c.content);
        Load(out, "old");
        EXPECT_EQ(m.GetBetween(c.start, c.stop, &out), c.result);
        EXPECT_EQ(Content(out), c.expected);
        EXPECT_TRUE(Holds(m, c.content));
    }

    // From an empty buffer the output keeps "old", and a null output fails.
    TZeltoMemory empty;
    TZeltoMemory out;
    Load(out, "old");
    EXPECT_EQ(empty.GetBetween(nullptr, "=", &out), 0);
    EXPECT_TRUE(Holds(out, "old"));
    EXPECT_EQ(out.GetBetween("o", "d", nullptr), 0);
}

// Only a line feed ends a line, so "\r" stays in the text. A final line feed adds no empty last
// line, while a leading one gives an empty first line.
TEST(TZeltoMemory, LinesEndAtLineFeed) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\n\nb", {"a", "", "b"}}, {"a\n", {"a"}},           {"\nx", {"", "x"}},
        {"abc", {"abc"}},           {"a\r\nb", {"a\r", "b"}}, {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        TZeltoMemory m;
        Load(m, c.content);
        EXPECT_EQ(Lines(m), c.lines);
    }
}

TEST(TZeltoMemory, LineCursorLogsEachMove) {
    // The level setting makes the cursor's trace lines appear. For "a\n\nb", the first line is 0
    // to 1 with size 1, and the next starts at 2 with size 0.
    TestLogCapture log(0x01, 0x08000000);
    TZeltoMemory m;
    Load(m, "a\n\nb");
    m.FirstLine();
    m.NextLine();
    EXPECT_TRUE(log.Contains("LineStart=[0] LenFileData=[4] PosFimLine=[1] LineSize=[1]\n")) << log.Text();
    EXPECT_TRUE(log.Contains("LineStart=[2] LenFileData=[4] PosFimLine=[2] LineSize=[0]\n")) << log.Text();
}

// The cursor was set on the six-byte line "abcdef"; after the content shrinks to "ab", GetLine
// must read only those 2 bytes.
TEST(TZeltoMemory, GetLineAfterTheContentShrankReadsOnlyWhatIsLeft) {
    TZeltoMemory m;
    TZeltoMemory line;
    Load(m, "abcdef\nx");
    m.FirstLine();
    ASSERT_EQ(m.DeleteBytes(2, 6), 1);
    EXPECT_EQ(m.GetLine(&line), 1);
    EXPECT_TRUE(Holds(line, "ab"));
}

TEST(TZeltoMemory, OwnContentAsSource) {
    // Every step outgrows the storage, so the source would move away under the copy.
    TZeltoMemory m;
    Load(m, "abcdefghijklmnop");
    EXPECT_EQ(m.Add(&m), 1);
    EXPECT_TRUE(Holds(m, "abcdefghijklmnopabcdefghijklmnop"));
    // The four source bytes at offset 16 are "abcd" of the second copy; inserted at 1, they give
    // "a" + "abcd" + "bcdef...".
    EXPECT_EQ(m.Insert(1, m.FileData + 16, 4), 1);
    const std::string before = "aabcdbcdefghijklmnopabcdefghijklmnop";
    EXPECT_TRUE(Holds(m, before));
    // The key is bytes 1 and 2 of the content, and the source is the whole content, so each
    // appended byte is before[i] XOR before[1 + i % 2].
    EXPECT_EQ(m.AddWithXOR(0, m.FileData + 1, 2, m.FileData, m.LenFileData, 0), 1);
    std::string xored = before;
    for (size_t i = 0; i < xored.size(); ++i)
        xored[i] = static_cast<char>(before[i] ^ before[1 + i % 2]);
    EXPECT_TRUE(Holds(m, before + xored));
    // Bytes 2 to 5 of "aabcdbcd..." are "bcdb", read from the storage that the load itself
    // replaces.
    EXPECT_EQ(m.LoadFromMemory(m.FileData + 2, 4), 1);
    EXPECT_TRUE(Holds(m, "bcdb"));

    Load(m, "[in]");
    EXPECT_EQ(m.GetBetween("[", "]", &m), 1);
    EXPECT_TRUE(Holds(m, "in"));
    Load(m, "x\ny");
    m.FirstLine();
    EXPECT_EQ(m.GetLine(&m), 1);
    EXPECT_TRUE(Holds(m, "x"));
}

// Adding UINT32_MAX - 1 or UINT32_MAX bytes to 2 existing ones cannot fit a 32-bit length, so the
// call returns 0 and the content is untouched.
TEST(TZeltoMemory, LengthsPastThe32BitRangeFailWithoutChange) {
    TZeltoMemory m;
    Load(m, "ab");
    EXPECT_EQ(m.Alloc(UINT32_MAX - 1), 0);
    EXPECT_TRUE(Holds(m, "ab"));
    EXPECT_EQ(m.Add(static_cast<const void*>(nullptr), UINT32_MAX), 0);
    EXPECT_TRUE(Holds(m, "ab"));

    // Even an empty buffer refuses UINT32_MAX, because content plus its trailing zero would need
    // 2^32 bytes; no storage is created.
    TZeltoMemory empty;
    EXPECT_EQ(empty.Alloc(UINT32_MAX), 0);
    EXPECT_EQ(empty.FileData, nullptr);
}

TEST(TZeltoMemory, StorageShrinksWhenMostContentIsDeleted) {
    // 65536 appends of 16 bytes reach 1 MiB; deleting all but the last 10 must shrink the storage
    // below 4096 usable bytes.
    constexpr uint32_t kBig = 1u << 20;
    TZeltoMemory m;
    for (uint32_t i = 0; i < kBig / 16; ++i)
        ASSERT_EQ(m.Add("0123456789abcdef", 16), 1);
    ASSERT_GE(malloc_usable_size(m.FileData), size_t{kBig} + 1);
    ASSERT_EQ(m.DeleteBytes(0, kBig - 10), 1);
    EXPECT_TRUE(Holds(m, "6789abcdef"));
    EXPECT_LT(malloc_usable_size(m.FileData), size_t{4096});
}

TEST(TZeltoMemory, ConcurrentAppendsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 2000;
    constexpr uint32_t kRecord = 8;
    TZeltoMemory m;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&m, t] {
            const std::string record(kRecord, static_cast<char>('A' + t));
            for (int i = 0; i < kRecords; ++i)
                m.Add(record.data(), kRecord);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // 4 threads × 2000 records × 8 bytes gives 64000 bytes. Each record is one letter repeated, so
    // a record split by another thread's append shows mixed letters.
    ASSERT_EQ(m.LenFileData, uint32_t{kThreads * kRecords * kRecord});
    const std::string content = Content(m);
    for (size_t at = 0; at < content.size(); at += kRecord)
        ASSERT_EQ(content.substr(at, kRecord), std::string(kRecord, content[at])) << "record at " << at;
    EXPECT_EQ(m.FileData[m.LenFileData], 0);
}

class TZeltoMemoryFiles : public testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a folder named after the process id and the test, so parallel runs do not
        // share files; TearDown removes it.
        dir = std::filesystem::temp_directory_path() /
              ("zelto-memory-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string PathOf(const char* name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

TEST_F(TZeltoMemoryFiles, SaveAndLoadKeepEveryByte) {
    // Zero, CR LF and 0xFF bytes must survive the round trip, and loading replaces the previous
    // content completely.
    const std::string bytes = "a\0b\r\n\xFF"s;
    const std::string path = PathOf("data.bin");
    TZeltoMemory saved;
    Load(saved, bytes);
    EXPECT_EQ(saved.SaveToFile(path.c_str()), 1);

    TZeltoMemory loaded;
    Load(loaded, "previous content");
    EXPECT_EQ(loaded.LoadFromFile(path.c_str()), 1);
    EXPECT_TRUE(Holds(loaded, bytes));
}

TEST_F(TZeltoMemoryFiles, UnreadableFileKeepsTheContent) {
    const std::string empty = PathOf("empty.txt");
    std::ofstream(empty).close();
    // An empty file, a missing file and a directory each fail with 0 and leave "keep" in place.
    for (const std::string& path : {empty, PathOf("missing.txt"), dir.string()}) {
        SCOPED_TRACE(path);
        TZeltoMemory m;
        Load(m, "keep");
        EXPECT_EQ(m.LoadFromFile(path.c_str()), 0);
        EXPECT_TRUE(Holds(m, "keep"));
    }
}

// Saving an empty buffer still truncates the existing file to zero bytes, yet returns 0.
TEST_F(TZeltoMemoryFiles, SavingAnEmptyBufferTruncatesButReportsFailure) {
    const std::string path = PathOf("old.txt");
    std::ofstream(path) << "old content";
    TZeltoMemory empty;
    EXPECT_EQ(empty.SaveToFile(path.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}
