// One JSON object as the device session reads it. A device's texts go back to it exactly as it sent
// them, so a quoted text is kept as its bytes between the quotes, escapes and all, never decoded:
// a backslash escapes the byte after it, which is also the rule TZeltoKavixAnswerFrame follows to find
// where an answer ends. Nested objects and arrays are kept as their raw text. Blanks (space, tab,
// CR, LF) may stand between the parts. Members are views into the caller's bytes, which must outlive
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TKavixMember {
    enum class Kind { Text, Bare, Nested };
    std::string_view Name;
    // A text's bytes between its quotes; a bare value (number, true, false, null) or a nested object
    // or array as written.
    std::string_view Value;
    Kind Type = Kind::Bare;

    bool IsNull() const { return Type == Kind::Bare && Value == "null"; }
};

class TZeltoKavixObject {
  public:
    // Far above any answer's member count; the reader refuses more.
    static constexpr size_t kMaxMembers = 4096;

    // Reads the object Text begins with (after blanks), or the first element of the array it begins
    // with. True when that object, and the array around it, are whole and well formed; the bytes after
    // them are not looked at.
    bool Read(std::string_view Text);
    // The first member of that name, compared without regard to the case of ASCII letters; null when
    // there is none.
    const TKavixMember* Find(std::string_view Name) const;
    // Where the object (or the array around it) ends in Text: the offset after its closing byte.
    size_t End() const { return end; }

    std::vector<TKavixMember> Members;

    static bool IsBlank(uint8_t Byte) { return Byte == ' ' || Byte == '\t' || Byte == '\r' || Byte == '\n'; }
    // Where the quoted text starting at From (the byte after its opening quote) ends: the offset of its
    // closing quote, or Text's size when it has none.
    static size_t TextEnd(std::string_view Text, size_t From);
    // Where the object or array opening at From ends: the offset after its closing byte, or npos when
    // it does not close. Quoted texts inside are skipped.
    static size_t NestedEnd(std::string_view Text, size_t From);

    // An integer as JSON writes one: an optional minus and digits, nothing else.
    static bool IsInteger(std::string_view Text);
    // The number Text begins with, as atol reads it, clamped to 32 bits; Clamped tells whether it was.
    static int32_t ToInt32(std::string_view Text, bool& Clamped);
    // Text for a log line: at most 64 bytes of it as TZeltoLogText shows it, and its length when cut.
    static std::string Excerpt(std::string_view Text);

  private:
    bool ReadObject(std::string_view Text, size_t& At);
    bool ReadValue(std::string_view Text, size_t& At, TKavixMember& Member);

    size_t end = 0;
};
