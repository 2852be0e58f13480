// The configuration text: decoding rules, the text Encode writes back, the tree's name rules, and
// loading and saving files.
#include <gtest/gtest.h>

#include <string>

#include "TZeltoFileIni.h"
#include "TestLogCapture.h"
#include "TestZeltoHome.h"

namespace {

// Decodes Text and encodes the tree again: the canonical text shows everything the decoder kept.
std::string Canonical(const std::string& text) {
    // Encode refills DataFile, so the text returned holds only the encoded tree and none of the
    // input.
    TZeltoFileIni ini;
    ini.DataFile.Add(text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(ini.Decode(), 1);
    ini.Encode();
    return ini.DataFile.GetText();
}

// "<missing>" marks a failed Get; each call uses a fresh buffer, since Get appends to what it is
// given.
std::string GetValue(TZeltoFileIni& ini, const char* group, const char* variable) {
    TZeltoMemory out;
    return ini.Get(group, variable, &out) == 1 ? out.GetText() : "<missing>";
}

}  // namespace

TEST(TZeltoFileIni, DecodeRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string canonical;
    };
    // Tracing the first case: "x=1" comes before any group and is dropped, [A] and [a] merge under
    // the later spelling "a", "c" has no equals sign and is dropped, and "b " with a blank and "B"
    // stay two names.
    const Case cases[] = {
        {"headers of any case name one group, blanks keep names apart, lines before a group go",
         "x=1\n[A]\nb = 2\nc\n[a]\nB=3\n", "[a]\nb = 2\nB=3\n"},
        {"LF", "[G]\nk=v\nj=w\n", "[G]\nk=v\nj=w\n"},
        {"CR LF", "[G]\r\nk=v\r\nj=w\r\n", "[G]\nk=v\nj=w\n"},
        {"lone CR", "[G]\rk=v\rj=w", "[G]\nk=v\nj=w\n"},
        {"first line empty", "\n[G]\nk=v", "[G]\nk=v\n"},
        {"brackets anywhere make a group line", "[G]\nPath=C:\\[x]\\y\nk=1\n", "[G]\n\n[x]\nk=1\n"},
        {"empty value", "[G]\nk=\n", "[G]\nk=\n"},
        {"further equals signs belong to the value", "[G]\nk=a=b\n", "[G]\nk=a=b\n"},
        {"the last line wins and renames", "[G]\nKey=1\nkEY=2\n", "[G]\nkEY=2\n"},
        {"no comments", "[G]\n#x=1\n;y=2\n", "[G]\n#x=1\n;y=2\n"},
        {"the name is between the first [ and the ] after it", " [ G ]x] \nk=v\n", "[ G ]\nk=v\n"},
        {"two groups, one empty line between", "[a]\nk=1\n[b]\nk=2\n", "[a]\nk=1\n\n[b]\nk=2\n"},
        {"an empty group is kept", "[a]\n[b]\nk=2\n", "[a]\n\n[b]\nk=2\n"},
    };
    // In "brackets anywhere", "Path=C:\[x]\y" becomes the group "x", so k=1 moves there and [G] is
    // written empty; in the name case, " [ G ]x] " gives the name " G ".
    for (const Case& c : cases)
        EXPECT_EQ(Canonical(c.text), c.canonical) << c.name;
}

TEST(TZeltoFileIni, LineWithoutEqualsSignIsRefusedWithAMessage) {
    TestLogCapture log(0x01, 0x0FFFFFFF);
    // The line without an equals sign is dropped while the lines around it are kept.
    EXPECT_EQ(Canonical("[G]\nlonely\nk=v\n"), "[G]\nk=v\n");
    // The log names the refused line, the group it was in and the next variable read.
    EXPECT_TRUE(log.Contains("Parametro Invalido, SetName=[(nil)]\n"));
    EXPECT_TRUE(log.Contains("Line=[lonely]\n"));
    EXPECT_TRUE(log.Contains("NameGroupTmp=[G]\n"));
    EXPECT_TRUE(log.Contains("Variavel=[k] Value=[v]\n"));
}

TEST(TZeltoFileIni, DecodeOfNothingFailsAndKeepsTheTree) {
    TZeltoFileIni ini;
    ini.Set("G", "k", "v");
    // An empty DataFile makes Decode return 0, and the tree built by Set stays.
    EXPECT_EQ(ini.Decode(), 0);
    EXPECT_EQ(GetValue(ini, "G", "k"), "v");
}

TEST(TZeltoFileIni, SetAndGet) {
    TZeltoFileIni ini;
    EXPECT_EQ(ini.Set("Geral", "AppPath", "/a"), 1);
    // Names are matched without regard to case: the node is found again and takes the new spelling
    // and value.
    EXPECT_EQ(ini.Set("GERAL", "apppath", "/b"), 1);  // same node: new spelling and value
    EXPECT_EQ(ini.Set("Log", "Level", "8"), 1);
    // A null value is kept and encoded as the text "(null)".
    EXPECT_EQ(ini.Set("Log", "Unset", nullptr), 1);
    ini.Encode();
    // Groups come out in insertion order, with one empty line between them.
    EXPECT_STREQ(ini.DataFile.GetText(), "[Geral]\napppath=/b\n\n[Log]\nLevel=8\nUnset=(null)\n");

    TZeltoMemory out;
    out.Add("x");
    EXPECT_EQ(ini.Get("geral", "APPPATH", &out), 1);
    EXPECT_EQ(ini.Get("log", "level", &out), 1);
    EXPECT_STREQ(out.GetText(), "x/b8");  // appended, never cleared
    // A missing variable or a missing group returns 0 and appends nothing.
    EXPECT_EQ(ini.Get("Geral", "missing", &out), 0);
    EXPECT_EQ(ini.Get("missing", "Level", &out), 0);
    EXPECT_STREQ(out.GetText(), "x/b8");
}

TEST(TZeltoFileIni, NullArgumentsAreRefusedWithAMessage) {
    TestLogCapture log(0x01, 0x0FFFFFFF);
    TZeltoFileIni ini;
    TZeltoMemory out;
    EXPECT_EQ(ini.Set(nullptr, "k", "v"), 0);
    EXPECT_EQ(ini.Get("G", nullptr, &out), 0);
    EXPECT_EQ(ini.Get("G", "k", nullptr), 0);
    EXPECT_EQ(ini.LoadFromFile(nullptr), 0);
    EXPECT_EQ(ini.SaveToFile(nullptr), 0);
    // Every null argument returns 0 or nullptr, each with its own log line.
    EXPECT_EQ(ini.RootGroup.Find(nullptr), nullptr);
    EXPECT_TRUE(log.Contains("Parametro invalido, Group=[(nil)] Variable="));
    EXPECT_TRUE(log.Contains("Parametro invalido, SetFileName=[(nil)]\n"));
    EXPECT_TRUE(log.Contains("Parametro invalido, NameSearch=[(nil)]\n"));
}

TEST(TZeltoFileIni, GroupKeepsOrderAndDeletesItsTree) {
    TZeltoFileIniGroup root;
    // Set returns the child it created or found; root.Set("a") comes second, so "b" stays first in
    // the list.
    TZeltoFileIniGroup* b = root.Set("b", nullptr);
    root.Set("a", nullptr);
    ASSERT_NE(b, nullptr);
    b->Set("x", "1");
    EXPECT_EQ(root.Set("B", "v"), b);  // found again, not appended
    EXPECT_STREQ(b->Name.GetText(), "B");
    // NameUpper is the name in upper case, the form used to match names without regard to case.
    EXPECT_STREQ(b->NameUpper.GetText(), "B");
    EXPECT_STREQ(b->Value.GetText(), "v");
    EXPECT_EQ(root.Set("b", nullptr), b);
    // Setting with a null value keeps the node's current value.
    EXPECT_STREQ(b->Value.GetText(), "v");  // a null value leaves it
    ASSERT_EQ(root.ListItems.Count, 2u);
    EXPECT_STREQ(root.Child(1)->Name.GetText(), "a");
    // Clear empties the list, so the child found before cannot be found again.
    EXPECT_EQ(root.Clear(), 1);
    EXPECT_EQ(root.ListItems.Count, 0u);
    EXPECT_EQ(root.Find("b"), nullptr);
}

TEST(TZeltoFileIni, LoadFromFile) {
    TestZeltoHome home;
    TestLogCapture log(0x01, 0x0FFFFFFF);
    TZeltoFileIni ini;
    // The tree is filled before any load, to show which loads replace it.
    ini.Set("Kept", "k", "1");

    // A missing file is created by the next save: the tree stays.
    const std::string missing = home / "missing.conf";
    // A missing file returns 1, logs that it will be created, keeps the tree and remembers the
    // name for a later save.
    EXPECT_EQ(ini.LoadFromFile(missing.c_str()), 1);
    EXPECT_TRUE(log.Contains(("SetFileName=[" + missing + "] nao existe sera criado\n").c_str()));
    EXPECT_EQ(GetValue(ini, "Kept", "k"), "1");
    EXPECT_EQ(ini.FileName.GetText(), missing);

    const std::string empty = home.File("empty.conf", "");
    // An empty file returns 0, logs a failure to open and forgets the file name.
    EXPECT_EQ(ini.LoadFromFile(empty.c_str()), 0);
    EXPECT_TRUE(log.Contains(("Falha ao abrir arquivo, SetFileName=[" + empty + "]\n").c_str()));
    EXPECT_STREQ(ini.FileName.GetText(), "");

    const std::string present = home.File("present.conf", "[New]\r\nk=2\r\n");
    // A file that loads replaces the whole tree: its CR LF lines decode, lookups ignore case, and
    // the earlier group is gone.
    EXPECT_EQ(ini.LoadFromFile(present.c_str()), 1);
    EXPECT_EQ(GetValue(ini, "new", "K"), "2");
    EXPECT_EQ(GetValue(ini, "Kept", "k"), "<missing>");
    EXPECT_EQ(ini.FileName.GetText(), present);
}

TEST(TZeltoFileIni, SaveWritesTheWholeTree) {
    TestZeltoHome home;
    const std::string file = home / "Kavix.conf";
    {
        TZeltoFileIni ini;
        // Saving an empty tree returns 0 and leaves no content.
        EXPECT_EQ(ini.SaveToFile(file.c_str()), 0);  // nothing to write
        EXPECT_EQ(FileContent(file), "");
        ini.Set("GERAL", "AppPath", "C:\\Zelto\\LogDesenv");
        ini.Set("Except", "EXC_ReportLevel", "8");
        EXPECT_EQ(ini.SaveToFile(file.c_str()), 1);
    }
    // The file is read after the scope has ended: groups in insertion order, one empty line
    // between them, LF line ends.
    EXPECT_EQ(FileContent(file), "[GERAL]\nAppPath=C:\\Zelto\\LogDesenv\n\n[Except]\nEXC_ReportLevel=8\n");
    TZeltoFileIni again;
    // Loading the saved text gives the same values back.
    EXPECT_EQ(again.LoadFromFile(file.c_str()), 1);
    EXPECT_EQ(GetValue(again, "Except", "EXC_ReportLevel"), "8");
}
