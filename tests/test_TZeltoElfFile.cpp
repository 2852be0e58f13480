// Version texts and binary facts read from ELF files: the built programs, a shared library and an
// object file carrying the version note, files without it, and damaged copies of a program.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Linux/TZeltoElfFile_Linux.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"
#include "ZeltoVersion.h"

namespace {

// Joins the three numbers with dots, so Version(1, 2, 3) gives "1.2.3"; there is no fourth part.
std::string Version(int a, int b, int c) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

// One version both ways: major, minor and patch, from GetAppVersion_FileName as from the file facts.
const std::string kFileVersion = Version(ZELTO_VERSION_MAJOR, ZELTO_VERSION_MINOR, ZELTO_VERSION_PATCH);
const std::string kAppVersion = kFileVersion;

// Reads a T at a byte offset through memcpy, so the string's buffer needs no alignment; nothing
// checks the bounds, so offset plus sizeof(T) must lie inside the bytes.
template <typename T>
T At(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Writes the value over the bytes at the offset in place; the string keeps its size, so the write
// must fall inside it.
template <typename T>
void Put(std::string& bytes, size_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Where the program's version note starts in its file.
size_t NoteOffset(const std::string& bytes) {
    // Builds the bytes the note starts with: a header holding the name size, the description size
    // and the note type, followed by the name.
    TZeltoVersionNote note{};
    note.Header = {sizeof(kZeltoVersionNoteName), sizeof(note.Version), kZeltoVersionNoteType};
    std::memcpy(note.Name, kZeltoVersionNoteName, sizeof(kZeltoVersionNoteName));
    // Only the bytes before the Version field are searched for, so any version text matches; the
    // first match is taken, and npos comes back when the file has no such note.
    return bytes.find(
        std::string(reinterpret_cast<const char*>(&note), offsetof(TZeltoVersionNote, Version)));
}

// The section table's place and entry size are read from the file header on each call; nothing is
// bounds checked, and the pointer goes stale once the string reallocates, for example after a
// resize.
Elf64_Shdr* SectionAt(std::string& bytes, size_t index) {
    const auto header = At<Elf64_Ehdr>(bytes, 0);
    return reinterpret_cast<Elf64_Shdr*>(bytes.data() + header.e_shoff + index * header.e_shentsize);
}

// The header of the section that holds the version note.
Elf64_Shdr* NoteSection(std::string& bytes) {
    // A section counts as the note's only when its file offset equals the note header's offset
    // exactly; the damage lambdas dereference the result, so the program must have such a section.
    const size_t note = NoteOffset(bytes);
    const auto header = At<Elf64_Ehdr>(bytes, 0);
    for (size_t i = 0; i < header.e_shnum; i++) {
        // SectionAt is called a second time only to hand back the same pointer once it matches.
        if (SectionAt(bytes, i)->sh_offset == note)
            return SectionAt(bytes, i);
    }
    // No section starts at the note: callers that dereference this would crash.
    return nullptr;
}

// The header is copied out, changed, and copied back, so the lambda never works on a pointer cast
// into the string's bytes.
void WithHeader(std::string& bytes, const std::function<void(Elf64_Ehdr&)>& change) {
    auto header = At<Elf64_Ehdr>(bytes, 0);
    change(header);
    Put(bytes, 0, header);
}

class ElfFileTest : public TempDirTest {
  protected:
    // A record whose version fields and binary facts show whether they were written.
    static void Preset(TFileInfo* info) {
        // 7 matches none of the values these tests expect UpdateInfoFile to write (0, 1 or a bit
        // count), so a 7 that survives shows the field was never written.
        info->FileVersion.Add("untouched");
        info->ProductVersion.Add("untouched");
        info->IsDebug = 7;
        info->IsApp = 7;
        info->IsLibrary = 7;
        info->BinaryBits = 7;
    }

    // A file without a readable note: the version reads "Unknow", yet UpdateInfoFile still returns
    // 1 and leaves the version texts and the binary facts as they were preset.
    static void ExpectNoVersion(const std::string& path) {
        EXPECT_STREQ(ZTRP.GetAppVersion_FileName(path.c_str()), "Unknow");
        TFileInfo info;
        Preset(&info);
        ASSERT_EQ(ZTRP.UpdateInfoFile(path.c_str(), &info), 1);
        EXPECT_STREQ(info.FileVersion.GetText(), "untouched");
        EXPECT_STREQ(info.ProductVersion.GetText(), "untouched");
        EXPECT_EQ(info.IsApp, 7);
        EXPECT_EQ(info.BinaryBits, 7);
    }
};

}  // namespace

// Both programs built with the tests must report the build's major.minor.patch in both version
// fields.
TEST_F(ElfFileTest, ProgramsCarryTheBuildVersion) {
    for (const char* program : {ZELTO_TEST_CAPTURA, ZELTO_TEST_SERVER}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(ZTRP.GetAppVersion_FileName(program), kAppVersion);
        TFileInfo info;
        ASSERT_EQ(ZTRP.UpdateInfoFile(program, &info), 1);
        EXPECT_EQ(info.FileVersion.GetText(), kFileVersion);
        EXPECT_EQ(info.ProductVersion.GetText(), kFileVersion);
    }
}

TEST_F(ElfFileTest, BinaryFactsFollowTheElfHeader) {
    // A copy of the library whose debug section is renamed, so it should read as a library without
    // debug information.
    std::string noDebug = FileContent(ZELTO_TEST_NOTE_LIBRARY);
    const auto header = At<Elf64_Ehdr>(noDebug, 0);
    // The section that holds the section names, found through e_shstrndx.
    const Elf64_Shdr names = *SectionAt(noDebug, header.e_shstrndx);
    // The length 12 keeps the terminating zero in the search text, so the match ends where a
    // section name ends; the search starts at the name table.
    const size_t debugInfo = noDebug.find(std::string(".debug_info\0", 12), names.sh_offset);
    // The match must fall inside the name table, not somewhere later in the file.
    ASSERT_LT(debugInfo, names.sh_offset + names.sh_size);
    // Changes ".debug_info" to ".xebug_info" without changing the file's size or layout.
    noDebug[debugInfo + 1] = 'x';

    struct Case {
        const char* name;
        std::string path;
        int isApp, isLibrary, bits, isDebug;  // isDebug -1: depends on the build type
    };
    // The pointer width of the test build, for example 64 on x86-64; the built program is expected
    // to have the same width.
    const int bits = static_cast<int>(sizeof(void*) * 8);
    // Only the program gets a bit count: the shared library and the object file both report 0
    // bits, and the object file also counts as a library.
    const Case cases[] = {
        {"program", ZELTO_TEST_CAPTURA, 1, 0, bits, -1},
        {"shared library with debug information", ZELTO_TEST_NOTE_LIBRARY, 0, 1, 0, 1},
        {"shared library without it", Write("nodebug.so", noDebug), 0, 1, 0, 0},
        {"object file", ZELTO_TEST_NOTE_OBJECT, 0, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFileInfo info;
        ASSERT_EQ(ZTRP.UpdateInfoFile(c.path.c_str(), &info), 1);
        EXPECT_EQ(info.FileVersion.GetText(), kFileVersion);
        EXPECT_EQ(info.IsApp, c.isApp);
        EXPECT_EQ(info.IsLibrary, c.isLibrary);
        EXPECT_EQ(info.BinaryBits, c.bits);
        // The program's and the object file's debug flags depend on how the tests were built, so
        // they are not checked.
        if (c.isDebug >= 0) {
            EXPECT_EQ(info.IsDebug, c.isDebug);
        }
    }
}

// A text file that mentions a version, a system program without this note, and an empty file all
// give no version.
TEST_F(ElfFileTest, FilesWithoutTheNoteHaveNoVersion) {
    ExpectNoVersion(Write("notes.txt", "version 1.0.1.0\n"));
    ExpectNoVersion("/bin/true");
    ExpectNoVersion(Write("empty", ""));
}

// A null name returns "Unknow" and logs the refused parameter.
TEST_F(ElfFileTest, NullNameGivesUnknowAndALogLine) {
    TestLogCapture log;
    EXPECT_STREQ(ZTRP.GetAppVersion_FileName(nullptr), "Unknow");
    EXPECT_TRUE(log.Contains("Parametro invalido, FileNameToGetVersion=["));
}

// Damaged copies of a program: every size and offset is checked against the file, so none of them
// crashes or reads outside it, and only an intact note gives a version.
TEST_F(ElfFileTest, DamagedProgramsGiveNoVersion) {
    // Every case damages its own copy of this program.
    const std::string program = FileContent(ZELTO_TEST_CAPTURA);
    ASSERT_GT(program.size(), 4096u);
    // The note cases write at this offset, so the note must be found first.
    ASSERT_NE(NoteOffset(program), std::string::npos);
    // The lambdas capture the size by reference to aim offsets just past the file's end.
    const uint64_t size = program.size();

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        bool keepsVersion;
    };
    const Case cases[] = {
        {"intact copy", [](std::string&) {}, true},
        {"section headers stripped: the note segment still says it",
         [](std::string& b) {
             // Only the header is changed: the section data stay in the file, and the version is
             // still found through the program headers.
             WithHeader(b, [](Elf64_Ehdr& h) { h.e_shoff = 0, h.e_shnum = 0, h.e_shstrndx = 0; });
         },
         true},
        {"header cut", [](std::string& b) { b.resize(40); }, false},
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }, false},
        {"not ELF", [](std::string& b) { b[1] = 'X'; }, false},
        {"section table past the end",
         [&](std::string& b) { WithHeader(b, [&](Elf64_Ehdr& h) { h.e_shoff = size; }); }, false},
        {"section table offset wraps",
         [](std::string& b) { WithHeader(b, [](Elf64_Ehdr& h) { h.e_shoff = ~uint64_t{0} - 8; }); }, false},
        {"section entries too small",
         [](std::string& b) { WithHeader(b, [](Elf64_Ehdr& h) { h.e_shentsize = 8; }); }, false},
        {"section count beyond the cap",
         [](std::string& b) {
             // When e_shnum is 0, ELF keeps the real section count in section 0's sh_size; 2^40
             // puts that count far beyond any real file.
             SectionAt(b, 0)->sh_size = uint64_t{1} << 40;
             WithHeader(b, [](Elf64_Ehdr& h) { h.e_shnum = 0; });
         },
         false},
        {"note section past the end", [&](std::string& b) { NoteSection(b)->sh_offset = size + 16; }, false},
        {"note section size huge", [](std::string& b) { NoteSection(b)->sh_size = ~uint64_t{0}; }, false},
        {"note description size huge",
         [](std::string& b) { Put<uint32_t>(b, NoteOffset(b) + 4, 0xFFFFFFF0u); }, false},
        {"note name size huge", [](std::string& b) { Put<uint32_t>(b, NoteOffset(b), 0xFFFFFFF0u); }, false},
        {"no sections and the program table past the end",
         [&](std::string& b) {
             // With the section table gone and the program headers pointing past the end, no path
             // to the note is left.
             WithHeader(b, [&](Elf64_Ehdr& h) { h.e_shoff = 0, h.e_shnum = 0, h.e_phoff = size; });
         },
         false},
    };
    // Cases "header cut" (40 bytes, under the 64 of an Elf64_Ehdr), "not ELF" (the magic's 'E'
    // replaced), "wraps" (an offset that overflows 64 bits once the table size is added) and "too
    // small" (8-byte entries instead of 64) each break one check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = program;
        c.damage(bytes);
        // Every case overwrites the same file, "damaged", with its own bytes.
        const std::string path = Write("damaged", bytes);
        if (c.keepsVersion) {
            EXPECT_EQ(ZTRP.GetAppVersion_FileName(path.c_str()), kAppVersion);
        } else {
            ExpectNoVersion(path);
        }
    }
}
