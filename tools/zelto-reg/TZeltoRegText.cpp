/*
 * Converts registry values between their stored bytes and the texts zelto-reg shows, accepts and
 * exports, and reads an export back. Show, TypeName and TypeWord serve list, get and set, and
 * ParseValue turns a typed-in value into bytes. SectionLine and ValueLine write export lines, and
 * Parse reverses them through ParseLine, ParseQuoted, ParseData and ParseHexList. Numbers are
 * stored as four little-endian bytes and texts with one terminating zero. Quote and ParseQuoted
 * use the same escapes, so a name or text survives the round trip, and no state is kept between
 * calls.
 */
#include "TZeltoRegText.h"

#include <strings.h>

#include <cstdio>

namespace {

// One accepted spelling of a root at the start of a key path; the long and short names map to the
// same root.
struct RootPrefix {
    const char* name;
    uint32_t root;
};
// SplitKey searches these in order and compares names without regard to case.
constexpr RootPrefix kRoots[] = {
    {"HKEY_LOCAL_MACHINE", ZREG_HKEY_LOCAL_MACHINE},
    {"HKLM", ZREG_HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", ZREG_HKEY_CURRENT_USER},
    {"HKCU", ZREG_HKEY_CURRENT_USER},
};

// Gives the value of one hexadecimal digit in either case, or -1, which every caller treats as a
// failure. Decimal parsing uses it too, and ParseNumber then rejects digits at or above the base.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes four bytes, lowest first: 0x12345678 gives 78 56 34 12, the form dword values are stored
// in.
std::string LittleEndian(uint32_t number) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return bytes;
}

// Reverses LittleEndian by reading byte 3 down to 0, so the last byte read lands lowest: 01 00 00
// 00 gives 1. Every caller checks that there are four bytes first.
uint32_t FromLittleEndian(const std::string& bytes) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; i--)
        number = (number << 8) | static_cast<uint8_t>(bytes[i]);
    return number;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

// Any root other than the current-user one is named as the local-machine root.
const char* TZeltoRegText::RootName(uint32_t Root) {
    return Root == ZREG_HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// A root name counts only when the key ends there or a backslash follows. So "hkcu\Software" gives
// the current-user root and "Software", and "HKLM" alone gives its root with an empty path.
// "HKLMX\a" keeps its whole text as a path under the default root.
void TZeltoRegText::SplitKey(const std::string& Key, uint32_t* Root, std::string* Path) {
    for (const RootPrefix& prefix : kRoots) {
        const size_t len = std::char_traits<char>::length(prefix.name);
        const bool named = Key.size() >= len && strncasecmp(Key.c_str(), prefix.name, len) == 0;
        if (named && (Key.size() == len || Key[len] == '\\')) {
            *Root = prefix.root;
            *Path = Key.size() == len ? "" : Key.substr(len + 1);
            return;
        }
    }
    *Root = ZREG_HKEY_LOCAL_MACHINE;
    *Path = Key;
}

// True for exactly one zero byte placed last. "ab" plus a zero is text; "a", zero, "b", zero is
// not, because find reports the first zero at 1.
bool TZeltoRegText::IsText(const std::string& Data) {
    return !Data.empty() && Data.find('\0') == Data.size() - 1;
}

// Writes two lowercase digits per byte with Separator between them. Bytes 01 ff give "01,ff" with
// ",", and "01ff" with "", which is the form ParseValue takes for binary.
std::string TZeltoRegText::HexBytes(const std::string& Data, const char* Separator) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < Data.size(); i++) {
        if (i > 0)
            out += Separator;
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<uint8_t>(Data[i]));
        out += pair;
    }
    return out;
}

// A text loses its terminating zero, and a four-byte dword is shown signed, so ff ff ff ff prints
// -1. Anything else prints as plain hex, including a text with an inner zero or a dword of another
// size.
std::string TZeltoRegText::Show(uint32_t Type, const std::string& Data) {
    if (Type == ZREG_SZ && IsText(Data))
        return Data.substr(0, Data.size() - 1);
    if (Type == ZREG_DWORD && Data.size() == 4)
        return std::to_string(static_cast<int32_t>(FromLittleEndian(Data)));
    return HexBytes(Data, "");
}

const char* TZeltoRegText::TypeName(uint32_t Type) {
    switch (Type) {
        case ZREG_SZ:
            return "REG_SZ";
        case ZREG_BINARY:
            return "REG_BINARY";
        case ZREG_DWORD:
            return "REG_DWORD";
        default:
            return "REG_OTHER";
    }
}

const char* TZeltoRegText::TypeWord(uint32_t Type) {
    return Type == ZREG_DWORD ? "dword" : Type == ZREG_BINARY ? "binary" : "sz";
}

// Accepts at most 20 digits, each below Base, and checks the limit after every digit. Because
// value never exceeds Limit before the next multiply, it cannot overflow with the limits the
// callers pass. Number is set only on success.
bool TZeltoRegText::ParseNumber(const std::string& Text, int Base, uint64_t Limit, uint64_t* Number) {
    if (Text.empty() || Text.size() > 20)
        return false;
    uint64_t value = 0;
    for (char c : Text) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= Base)
            return false;
        value = value * static_cast<uint64_t>(Base) + static_cast<uint64_t>(digit);
        if (value > Limit)
            return false;
    }
    *Number = value;
    return true;
}

bool TZeltoRegText::ParseHexList(const std::string& Text, std::string* Data) {
    Data->clear();
    // An empty list is a value with no bytes, which is what HexBytes writes for empty data.
    if (Text.empty())
        return true;
    // Pairs of digits separated by single commas.
    if (Text.size() % 3 != 2)
        return false;
    // n pairs take 3n-1 characters, so "01,ff" has 5, and 5 % 3 is 2. Each step reads one pair and
    // demands a comma after every pair but the last.
    for (size_t i = 0; i < Text.size(); i += 3) {
        const int high = HexDigit(Text[i]);
        const int low = HexDigit(Text[i + 1]);
        if (high < 0 || low < 0 || (i + 2 < Text.size() && Text[i + 2] != ','))
            return false;
        Data->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

bool TZeltoRegText::ParseValue(const std::string& Type, const std::string& Text, uint32_t* RegType,
                               std::string* Data) {
    uint64_t number = 0;
    // A text gets one terminating zero. A zero byte inside the text would make IsText false when
    // it is shown, so such a text is refused.
    if (Type == "sz") {
        *RegType = ZREG_SZ;
        *Data = Text + '\0';
        return Text.find('\0') == std::string::npos;
    }
    if (Type == "dword") {
        *RegType = ZREG_DWORD;
        bool ok = false;
        // Hexadecimal follows 0x; otherwise the text is decimal. A leading minus allows values
        // down to -2147483648 and stores the two's complement, so "-1" becomes ffffffff and "0x10"
        // becomes 16.
        if (StartsWith(Text, "0x") || StartsWith(Text, "0X")) {
            ok = ParseNumber(Text.substr(2), 16, UINT32_MAX, &number);
        } else if (StartsWith(Text, "-")) {
            ok = ParseNumber(Text.substr(1), 10, uint64_t{1} << 31, &number);
            number = static_cast<uint32_t>(-static_cast<int64_t>(number));
        } else {
            ok = ParseNumber(Text, 10, UINT32_MAX, &number);
        }
        *Data = LittleEndian(static_cast<uint32_t>(number));
        return ok;
    }
    if (Type == "binary") {
        *RegType = ZREG_BINARY;
        Data->clear();
        // Digit pairs have no separator: "01ff" gives bytes 01 and ff. The loop stops before a
        // lone last digit, and the length check below then refuses it.
        for (size_t i = 0; i + 1 < Text.size(); i += 2) {
            const int high = HexDigit(Text[i]);
            const int low = HexDigit(Text[i + 1]);
            if (high < 0 || low < 0)
                return false;
            Data->push_back(static_cast<char>(high * 16 + low));
        }
        return Text.size() % 2 == 0;
    }
    return false;
}

// Escapes exactly what ParseQuoted reads back: backslash, quote, newline, return and tab by
// letter, and other control bytes and 0x7F as \xHH. Bytes from 0x80 up pass unchanged, so UTF-8
// stays readable.
std::string TZeltoRegText::Quote(const std::string& Text) {
    std::string out = "\"";
    for (char c : Text) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string TZeltoRegText::SectionLine(uint32_t Root, const std::string& Path) {
    // A root alone gives "[HKEY_LOCAL_MACHINE]", with no trailing backslash.
    return "[" + std::string(RootName(Root)) + (Path.empty() ? "" : "\\" + Path) + "]";
}

std::string TZeltoRegText::ValueLine(const TZeltoRegistryValue& Value) {
    // The empty name is written as @, which ParseLine reads back as the empty name.
    std::string line = (Value.Name.empty() ? std::string("@") : Quote(Value.Name)) + "=";
    if (Value.Type == ZREG_SZ && IsText(Value.Data))
        return line + Quote(Value.Data.substr(0, Value.Data.size() - 1));
    // Written unsigned with eight digits: -1 becomes dword:ffffffff, which ParseData accepts.
    if (Value.Type == ZREG_DWORD && Value.Data.size() == 4) {
        char number[16];
        std::snprintf(number, sizeof(number), "dword:%08x", FromLittleEndian(Value.Data));
        return line + number;
    }
    if (Value.Type == ZREG_BINARY)
        return line + "hex:" + HexBytes(Value.Data, ",");
    // Every other case keeps its type number as hex(T), including REG_SZ bytes that are not a
    // single terminated text, so import restores the exact type and bytes.
    char type[24];
    std::snprintf(type, sizeof(type), "hex(%x):", Value.Type);
    return line + type + HexBytes(Value.Data, ",");
}

// Reads a quoted text that starts at *Pos and moves *Pos past the closing quote. It returns false
// for a missing opening or closing quote, an unknown escape, or a \x without two hex digits.
bool TZeltoRegText::ParseQuoted(const std::string& Line, size_t* Pos, std::string* Text) {
    Text->clear();
    size_t i = *Pos;
    if (i >= Line.size() || Line[i] != '"')
        return false;
    for (i++; i < Line.size(); i++) {
        const char c = Line[i];
        if (c == '"') {
            *Pos = i + 1;
            return true;
        }
        if (c != '\\') {
            Text->push_back(c);
            continue;
        }
        if (++i >= Line.size())
            return false;
        switch (Line[i]) {
            case '\\':
            case '"':
                Text->push_back(Line[i]);
                break;
            case 'n':
                Text->push_back('\n');
                break;
            case 'r':
                Text->push_back('\r');
                break;
            case 't':
                Text->push_back('\t');
                break;
            case 'x': {
                // The bounds are checked before each digit is read, so a \x at the end of the line
                // fails instead of reading past it.
                const int high = i + 1 < Line.size() ? HexDigit(Line[i + 1]) : -1;
                const int low = i + 2 < Line.size() ? HexDigit(Line[i + 2]) : -1;
                if (high < 0 || low < 0)
                    return false;
                Text->push_back(static_cast<char>(high * 16 + low));
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

// The whole of Text must be one data form: a quoted text ending exactly at the end, dword: with
// one to eight hex digits, or hex: or hex(T): followed by a comma list.
bool TZeltoRegText::ParseData(const std::string& Text, uint32_t* Type, std::string* Data) {
    uint64_t number = 0;
    if (StartsWith(Text, "\"")) {
        size_t pos = 0;
        *Type = ZREG_SZ;
        if (!ParseQuoted(Text, &pos, Data) || pos != Text.size())
            return false;
        Data->push_back('\0');
        return true;
    }
    if (StartsWith(Text, "dword:")) {
        *Type = ZREG_DWORD;
        const std::string digits = Text.substr(6);
        if (digits.size() > 8 || !ParseNumber(digits, 16, UINT32_MAX, &number))
            return false;
        *Data = LittleEndian(static_cast<uint32_t>(number));
        return true;
    }
    if (StartsWith(Text, "hex:")) {
        *Type = ZREG_BINARY;
        return ParseHexList(Text.substr(4), Data);
    }
    // In "hex(7):00" the type digits run from index 4 up to the "):" at 5, which gives type 7. An
    // empty type fails in ParseNumber.
    const size_t close = Text.find("):");
    if (!StartsWith(Text, "hex(") || close == std::string::npos)
        return false;
    if (!ParseNumber(Text.substr(4, close - 4), 16, UINT32_MAX, &number))
        return false;
    *Type = static_cast<uint32_t>(number);
    return ParseHexList(Text.substr(close + 2), Data);
}

// Parse passes only nonblank lines, so front and back exist. A key line starts a new section; a
// value line is added to the last section and needs one before it.
bool TZeltoRegText::ParseLine(const std::string& Line, std::vector<TZeltoRegSection>* Sections,
                              std::string* Error) {
    if (Line.front() == '[') {
        // At least one character must sit between the brackets, so "[]" is refused.
        if (Line.back() != ']' || Line.size() < 3) {
            *Error = "a key line is \"[KEY]\"";
            return false;
        }
        TZeltoRegSection section;
        SplitKey(Line.substr(1, Line.size() - 2), &section.Root, &section.Path);
        Sections->push_back(section);
        return true;
    }
    if (Sections->empty()) {
        *Error = "a value before the first [KEY] line";
        return false;
    }
    TZeltoRegistryValue value{"", 0, ""};
    size_t pos = 0;
    bool named = true;
    if (Line.front() == '@') {
        pos = 1;
    } else {
        named = ParseQuoted(Line, &pos, &value.Name);
    }
    if (!named) {
        *Error = "a value name is @ or a quoted text";
        return false;
    }
    // No spaces are allowed around =; the data is everything after it.
    if (pos >= Line.size() || Line[pos] != '=' ||
        !ParseData(Line.substr(pos + 1), &value.Type, &value.Data)) {
        *Error = "a value is \"NAME\"=\"text\", dword:XXXXXXXX, hex:XX,... or hex(T):XX,...";
        return false;
    }
    Sections->back().Values.push_back(value);
    return true;
}

// Lines end at a newline, and a trailing return is dropped so CRLF files read as well. Blank lines
// and lines starting with ; are skipped but still counted in the reported line number. The first
// line that is neither must be the header exactly.
bool TZeltoRegText::Parse(const std::string& Text, std::vector<TZeltoRegSection>* Sections,
                          std::string* Error) {
    Sections->clear();
    bool headerSeen = false;
    size_t lineNumber = 0;
    for (size_t start = 0; start < Text.size();) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == ';')
            continue;
        // Preset to the header error; once the header has been seen, ParseLine overwrites it with
        // its own reason.
        std::string reason = "the first line is not \"" + std::string(kHeader) + "\"";
        const bool ok = headerSeen ? ParseLine(line, Sections, &reason) : line == kHeader;
        if (!ok) {
            *Error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        headerSeen = true;
    }
    // An empty text, or one with only blank and comment lines, has no header and fails.
    if (!headerSeen)
        *Error = "the first line is not \"" + std::string(kHeader) + "\"";
    return headerSeen;
}
