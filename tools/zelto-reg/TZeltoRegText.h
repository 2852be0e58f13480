// The texts of zelto-reg: how values are shown and typed in, and the export format that import
// reads back.
//
// Export format (UTF-8, one line each, "\n" line ends):
//
//     Zelto Registry Export 1
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Zelto\Kavix\Log]
//     "LOG_Enabled"=dword:00000001
//     "LOG_FilePath"=""
//     "Raw"=hex:01,ff
//     @="the value with the empty name"
//
// A quoted text is a REG_SZ of the text and one terminating zero; dword: is four bytes; hex: are
// bytes of REG_BINARY and hex(t): bytes of any other type t (hexadecimal), which is also how a value
// whose bytes fit none of the short forms is written, so every value comes back byte for byte.
// Inside quotes: \\ \" \n \r \t and \xHH. Blank lines and lines starting with ";" are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Linux/TZeltoRegistry_Linux.h"

// One key of an export: its root, its path below the root, and its values.
struct TZeltoRegSection {
    uint32_t Root = ZREG_HKEY_LOCAL_MACHINE;
    std::string Path;
    std::vector<TZeltoRegistryValue> Values;
};

class TZeltoRegText {
  public:
    static constexpr const char* kHeader = "Zelto Registry Export 1";

    // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
    static const char* RootName(uint32_t Root);
    // Splits "[HKLM\|HKCU\|HKEY_...\]path" into root and path; HKLM when no root is named.
    static void SplitKey(const std::string& Key, uint32_t* Root, std::string* Path);

    // The value as get and list show it: a text, a signed number, or hexadecimal bytes.
    static std::string Show(uint32_t Type, const std::string& Data);
    static const char* TypeName(uint32_t Type);
    // The --type word of set for a stored type: "dword", "binary", or "sz" for any other.
    static const char* TypeWord(uint32_t Type);
    // The bytes of a value typed in for set. False when the text is no value of that type.
    static bool ParseValue(const std::string& Type, const std::string& Text, uint32_t* RegType,
                           std::string* Data);

    static std::string SectionLine(uint32_t Root, const std::string& Path);
    static std::string ValueLine(const TZeltoRegistryValue& Value);
    // Reads a whole export. False with the line number and the reason in Error.
    static bool Parse(const std::string& Text, std::vector<TZeltoRegSection>* Sections, std::string* Error);

  private:
    static std::string Quote(const std::string& Text);
    static std::string HexBytes(const std::string& Data, const char* Separator);
    static bool IsText(const std::string& Data);
    static bool ParseLine(const std::string& Line, std::vector<TZeltoRegSection>* Sections,
                          std::string* Error);
    static bool ParseQuoted(const std::string& Line, size_t* Pos, std::string* Text);
    static bool ParseData(const std::string& Text, uint32_t* Type, std::string* Data);
    static bool ParseHexList(const std::string& Text, std::string* Data);
    static bool ParseNumber(const std::string& Text, int Base, uint64_t Limit, uint64_t* Number);
};
