/*
 * Reads one JSON object, or the first object of an array, into members that point into the
 * caller's text, without decoding any quoted text. Read skips blanks and hands the object to
 * ReadObject. ReadObject walks name, colon and value in turn. ReadValue sorts each value into one
 * of three kinds: a quoted text, a nested part whose end the answer frame finds, or a bare run of
 * bytes. Find matches names without regard to ASCII case, and the static helpers check integers,
 * clamp them and cut text for log lines.
 */
#include "TZeltoKavixObject.h"

#include <algorithm>
#include <cstdio>

#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoLogText.h"
#include "TZeltoRotPadroes.h"

namespace {

void SkipBlanks(std::string_view Text, size_t& At) {
    while (At < Text.size() && TZeltoKavixObject::IsBlank(static_cast<uint8_t>(Text[At])))
        ++At;
}

bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char a = A[i];
        char b = B[i];
        // Only a to z are raised, by subtracting 32 (97 for 'a' becomes 65 for 'A'); every other
        // byte, including non-ASCII, is compared as it is.
        a = (a >= 'a' && a <= 'z') ? static_cast<char>(a - 32) : a;
        b = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : b;
        if (a != b)
            return false;
    }
    return true;
}

// A bare value runs up to a blank or a separator; a quote, a backslash or an opening bracket inside
// it means the bytes are no JSON value (and would read differently to the frame).
bool EndsBare(char c) {
    return c == ',' || c == '}' || c == ']' || TZeltoKavixObject::IsBlank(static_cast<uint8_t>(c));
}
bool BadInBare(char c) {
    return c == '"' || c == '\\' || c == '{' || c == '[';
}

}  // namespace

size_t TZeltoKavixObject::TextEnd(std::string_view Text, size_t From) {
    // A backslash skips the byte after it. In the bytes ab\"c" the escaped quote is passed over
    // and the offset of the last quote is returned. A lone trailing backslash steps past the end,
    // which also gives the text's size.
    for (size_t at = From; at < Text.size(); ++at) {
        if (Text[at] == '\\')
            ++at;
        else if (Text[at] == '"')
            return at;
    }
    return Text.size();
}

// The answer's frame finds the end: the reader and the frame cannot disagree on where a value ends.
size_t TZeltoKavixObject::NestedEnd(std::string_view Text, size_t From) {
    TZeltoKavixAnswerFrame frame;
    // The frame is given every byte from From to the end; a part that is not whole, or one the
    // frame refuses, gives npos. Used is the part's length counted from From.
    if (From >= Text.size() ||
        !frame.Take(reinterpret_cast<const uint8_t*>(Text.data() + From),
                    static_cast<uint32_t>(Text.size() - From)) ||
        frame.Refused())
        return std::string_view::npos;
    return From + frame.Used();
}

bool TZeltoKavixObject::Read(std::string_view Text) {
    Members.clear();
    end = 0;
    size_t at = 0;
    SkipBlanks(Text, at);
    if (at >= Text.size())
        return false;
    if (Text[at] != '[') {
        if (!ReadObject(Text, at))
            return false;
        end = at;
        return true;
    }
    // Only the first element is parsed, and it must be an object: an empty array [] fails in
    // ReadObject for want of '{'.
    const size_t open = at++;
    SkipBlanks(Text, at);
    if (!ReadObject(Text, at))
        return false;
    // Only the first element is read; the array must still close, as the frame sees it.
    const size_t close = NestedEnd(Text, open);
    if (close == std::string_view::npos)
        return false;
    end = close;
    return true;
}

bool TZeltoKavixObject::ReadObject(std::string_view Text, size_t& At) {
    if (At >= Text.size() || Text[At] != '{')
        return false;
    ++At;
    SkipBlanks(Text, At);
    if (At < Text.size() && Text[At] == '}') {
        ++At;
        return true;
    }
    for (;;) {
        // A name must be quoted, so a trailing comma before '}' fails here after the loop has
        // skipped blanks.
        if (Members.size() >= kMaxMembers || At >= Text.size() || Text[At] != '"')
            return false;
        TKavixMember member;
        const size_t nameEnd = TextEnd(Text, At + 1);
        if (nameEnd >= Text.size())
            return false;
        member.Name = Text.substr(At + 1, nameEnd - At - 1);
        At = nameEnd + 1;
        SkipBlanks(Text, At);
        if (At >= Text.size() || Text[At] != ':')
            return false;
        ++At;
        SkipBlanks(Text, At);
        if (!ReadValue(Text, At, member))
            return false;
        // Duplicate names are all kept; Find returns the first of them.
        Members.push_back(member);
        SkipBlanks(Text, At);
        if (At >= Text.size())
            return false;
        if (Text[At] == '}') {
            ++At;
            return true;
        }
        if (Text[At] != ',')
            return false;
        ++At;
        SkipBlanks(Text, At);
    }
}

bool TZeltoKavixObject::ReadValue(std::string_view Text, size_t& At, TKavixMember& Member) {
    if (At >= Text.size())
        return false;
    const char first = Text[At];
    if (first == '"') {
        const size_t close = TextEnd(Text, At + 1);
        if (close >= Text.size())
            return false;
        Member.Type = TKavixMember::Kind::Text;
        Member.Value = Text.substr(At + 1, close - At - 1);
        At = close + 1;
        return true;
    }
    if (first == '{' || first == '[') {
        const size_t close = NestedEnd(Text, At);
        if (close == std::string_view::npos)
            return false;
        Member.Type = TKavixMember::Kind::Nested;
        Member.Value = Text.substr(At, close - At);
        At = close;
        return true;
    }
    const size_t start = At;
    // Any bytes up to a blank or separator are taken, with no check that they form a number, true,
    // false or null; in -12, the value is -12.
    while (At < Text.size() && !EndsBare(Text[At])) {
        if (BadInBare(Text[At]))
            return false;
        ++At;
    }
    // An empty bare value, as in "a":, is refused here.
    if (At == start)
        return false;
    Member.Type = TKavixMember::Kind::Bare;
    Member.Value = Text.substr(start, At - start);
    return true;
}

const TKavixMember* TZeltoKavixObject::Find(std::string_view Name) const {
    for (const TKavixMember& member : Members) {
        if (SameName(member.Name, Name))
            return &member;
    }
    return nullptr;
}

bool TZeltoKavixObject::IsInteger(std::string_view Text) {
    // A lone "-" gives digits 1 and size 1, so it is not an integer; "007" is one.
    const size_t digits = !Text.empty() && Text[0] == '-' ? 1 : 0;
    return Text.size() > digits && std::all_of(Text.begin() + static_cast<std::ptrdiff_t>(digits), Text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

int32_t TZeltoKavixObject::ToInt32(std::string_view Text, bool& Clamped) {
    const int64_t number = ZTRP.TextToInt(Text.data(), static_cast<int>(std::min<size_t>(Text.size(), 64)));
    // The input "3000000000" reads above INT32_MAX, so 2147483647 is returned with Clamped true.
    Clamped = number < INT32_MIN || number > INT32_MAX;
    return static_cast<int32_t>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

std::string TZeltoKavixObject::Excerpt(std::string_view Text) {
    constexpr size_t kShown = 64;
    // A 100-byte text shows its first 64 bytes followed by "... (100 bytes)".
    std::string shown = TZeltoLogText(Text.substr(0, kShown)).c_str();
    if (Text.size() > kShown)
        shown += "... (" + std::to_string(Text.size()) + " bytes)";
    return shown;
}
