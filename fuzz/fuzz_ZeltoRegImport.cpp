// Arbitrary files into "zelto-reg import", each into a fresh settings store. The text layer must read
// back what it writes: the sections of an accepted file, exported again, parse to the same sections.
// After an import that succeeded, every value whose name appears once in the file is in the store
// with its type and bytes.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "FuzzFolder.h"
#include "Linux/TZeltoRegistry_Linux.h"
#include "TZeltoRegText.h"
#include "TZeltoRegTool.h"

namespace {

// Builds the text that an export of these sections would be: the header line, then each section's
// line followed by one line per value, every line ending in a newline, so that Parse can be
// checked against its own output.
std::string Exported(const std::vector<TZeltoRegSection>& Sections) {
    std::string text = std::string(TZeltoRegText::kHeader) + "\n";
    for (const TZeltoRegSection& section : Sections) {
        text += TZeltoRegText::SectionLine(section.Root, section.Path) + "\n";
        for (const TZeltoRegistryValue& value : section.Values)
            text += TZeltoRegText::ValueLine(value) + "\n";
    }
    return text;
}

// Order matters: sections and their values are compared position by position, and values must
// match in name, type and data bytes.
bool SameSections(const std::vector<TZeltoRegSection>& A, const std::vector<TZeltoRegSection>& B) {
    if (A.size() != B.size())
        return false;
    for (size_t s = 0; s < A.size(); s++) {
        if (A[s].Root != B[s].Root || A[s].Path != B[s].Path || A[s].Values.size() != B[s].Values.size())
            return false;
        for (size_t v = 0; v < A[s].Values.size(); v++) {
            const TZeltoRegistryValue& a = A[s].Values[v];
            const TZeltoRegistryValue& b = B[s].Values[v];
            if (a.Name != b.Name || a.Type != b.Type || a.Data != b.Data)
                return false;
        }
    }
    return true;
}

// Matching ignores case (strcasecmp) and spans every section, so "Foo" in one section and "FOO" in
// another count as 2.
size_t NameCount(const std::vector<TZeltoRegSection>& Sections, const std::string& Name) {
    size_t count = 0;
    for (const TZeltoRegSection& section : Sections) {
        for (const TZeltoRegistryValue& value : section.Values)
            count += strcasecmp(value.Name.c_str(), Name.c_str()) == 0 ? 1 : 0;
    }
    return count;
}

// Reads the store that the import just wrote; any section whose key cannot be opened, or any
// checked value that differs, stops the run.
void CheckStored(const std::vector<TZeltoRegSection>& Sections) {
    TZeltoRegistry_Linux registry;
    for (const TZeltoRegSection& section : Sections) {
        TZeltoRegistryKey* key = nullptr;
        if (registry.OpenKey(section.Root, section.Path.c_str(), ZREG_KEY_READ, &key) != 0)
            std::abort();
        for (const TZeltoRegistryValue& value : section.Values) {
            // Names seen more than once are skipped, since the file alone cannot tell which of
            // their values the store should hold.
            if (NameCount(Sections, value.Name) != 1)
                continue;
            // One byte more than the expected data, so a stored value that is longer cannot fit
            // exactly and shows up as a length or content mismatch.
            std::string data(value.Data.size() + 1, '\0');
            uint32_t type = 0;
            uint32_t len = static_cast<uint32_t>(data.size());
            if (registry.QueryValue(key, value.Name.c_str(), &type, data.data(), &len) != 0 ||
                type != value.Type || data.substr(0, len) != value.Data)
                std::abort();
        }
        registry.CloseKey(key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // Inputs over 64 KiB are skipped and count as passing.
    if (Size > 64 * 1024)
        return 0;
    // The tool's complaints about bad files are expected here, thousands of times.
    static std::streambuf* const quiet = std::cerr.rdbuf(nullptr);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    std::vector<TZeltoRegSection> sections;
    std::string error;
    const bool parsed = TZeltoRegText::Parse(text, &sections, &error);
    if (parsed) {
        std::vector<TZeltoRegSection> again;
        // Round trip: an accepted file, exported and parsed again, must give back exactly the same
        // sections.
        if (!TZeltoRegText::Parse(Exported(sections), &again, &error) || !SameSections(sections, again))
            std::abort();
    }

    const std::string file = FuzzFolder() + "/import.reg";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    RemoveFuzzStore();
    int result = 0;
    {
        TZeltoRegTool tool;
        std::string words[] = {"zelto-reg", "import", file};
        // argv needs mutable char pointers, so they point into the words strings; a null pointer
        // ends the array, as it does for main.
        char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
        result = tool.Run(3, argv);
    }
    // A file that the text layer rejects must not be imported successfully.
    if (!parsed && result == REGTOOL_OK)
        std::abort();
    if (result == REGTOOL_OK)
        CheckStored(sections);
    return 0;
}
