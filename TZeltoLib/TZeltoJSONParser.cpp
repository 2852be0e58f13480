/*
 * Parses a JSON text into the document in one pass, dispatching each byte to the handler for the
 * current step: 0 awaits an object, 1 reads a name, 2 the colon, 3 the value, 4 the member's end,
 * 5 what follows an object inside an outer array. A handler answers Advance to move one byte,
 * Again to have the byte at pos read once more (after a jump or by a new step), or Stop. Names and
 * values stay as offsets into the caller's buffer until EndMember ends the value with a zero and
 * hands both to document.Add.
 */
#include "TZeltoJSONParser.h"

#include <cstring>

#include "TZeltoJSON.h"
#include "TZeltoMemory.h"
#include "TZeltoTrace.h"

namespace {

// Fail fills these with the step, the offset, the shown character and its hexadecimal code.
constexpr const char* kBadCharacter =
    "Parse JSON, Caracteres invalido, StepParse=[%d], count=[%d], BuffAtual=[%c][%02X]\n";
constexpr const char* kBadNameCharacter =
    "Parse JSON, Caracteres Invalidos, StepParse=[%d], count=[%d], BuffAtual=[%c][%02X]\n";

// The offending byte comes from a peer: a control or non-ASCII byte would go into the log raw (a line
// break there forges a line), so it is shown as a dot; the hexadecimal field still names it exactly.
char Printable(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b < 0x7F) ? c : '.';
}

}  // namespace

TZeltoJSONParser::TZeltoJSONParser(TZeltoJSON& Document, TZeltoTrace& Trace)
    : document(Document), trace(Trace) {}

int TZeltoJSONParser::CheckSize(const TZeltoMemory* Buffer) {
    if (Buffer == nullptr)
        return 0;
    if (Buffer->LenFileData > kMaxInput) {
        ZELTO_LOG(trace, DBG_ERROR, "Parse JSON, texto de LenFileData=[%u] bytes acima do limite de [%u]\n",
                  Buffer->LenFileData, kMaxInput);
        return 0;
    }
    return 1;
}

int TZeltoJSONParser::Parse(TZeltoMemory* Buffer) {
    if (!CheckSize(Buffer))
        return 0;
    data = reinterpret_cast<char*>(Buffer->FileData);
    len = Buffer->LenFileData;
    // Running out of bytes leaves result as the last Add set it: 0 when no member was added yet,
    // so "{"a":1 gives 0, while "{"a":1,"b" gives 1.
    for (pos = 0; pos < len;) {
        const Next next = Step(data[pos]);
        if (next == Next::Stop)
            break;
        if (next == Next::Advance)
            ++pos;
    }
    return result;
}

TZeltoJSONParser::Next TZeltoJSONParser::Step(char c) {
    switch (step) {
        case 0:
            return ExpectObject(c);
        case 1:
            return ReadName(c);
        case 2:
            return ExpectColon(c);
        case 3:
            return ReadValue(c);
        case 4:
            return EndMember(c);
        default:
            return AfterObject(c);
    }
}

TZeltoJSONParser::Next TZeltoJSONParser::ExpectObject(char c) {
    if (c == ' ')
        return Next::Advance;
    // Only one leading bracket is taken; a second one is a bad character.
    if (c == '[' && !outerArray) {
        outerArray = true;
        return Next::Advance;
    }
    if (c != '{')
        return Fail(kBadCharacter);
    if (document.ListArray.Count >= kMaxObjects) {
        ZELTO_LOG(trace, DBG_ERROR, "Parse JSON, mais de [%u] objetos, count=[%u]\n", kMaxObjects, pos);
        return Fail(nullptr);
    }
    // A fresh object starts with no name, value or nesting left from the last member.
    ResetMember();
    if (!document.NewArray())
        return Fail(nullptr);
    step = 1;
    return Next::Advance;
}

TZeltoJSONParser::Next TZeltoJSONParser::ReadName(char c) {
    if (nameStart >= 0) {
        // Names have no escapes: memchr jumps straight to the next quote, which becomes the zero
        // ending the name, so in {"id":5} the name is "id".
        if (c != '"')
            return SkipTo(Find('"', pos));
        data[pos] = 0;
        step = 2;
        return Next::Advance;
    }
    if (c == '"') {
        nameStart = pos + 1;
        return Next::Advance;
    }
    if (c == ' ')
        return Next::Advance;
    // Anything else before the opening quote fails, so an empty object "{}" fails on its closing
    // brace.
    return Fail(kBadNameCharacter);
}

TZeltoJSONParser::Next TZeltoJSONParser::ExpectColon(char c) {
    if (c == ' ')
        return Next::Advance;
    if (c != ':')
        return Fail(kBadCharacter);
    // The kind is cleared here so that a value defaults to a plain scalar.
    kind = Kind::Other;
    step = 3;
    return Next::Advance;
}

TZeltoJSONParser::Next TZeltoJSONParser::ReadValue(char c) {
    if (valueStart < 0)
        return StartValue(c);
    if (quote != 0) {
        // The closing quote becomes the name's terminator twin for the value; step 4 then expects
        // a comma or brace.
        if (c != quote)
            return SkipTo(Find(quote, pos));
        data[pos] = 0;
        step = 4;
        return Next::Advance;
    }
    if (kind == Kind::Object)
        return Nest(braceDepth, '{', '}');
    if (kind == Kind::Array)
        return Nest(bracketDepth, '[', ']');
    // An unquoted scalar runs to the next comma or brace; Again lets EndMember reread that byte
    // and zero it, so in "a":12} the value is "12".
    if (c != ',' && c != '}')
        return SkipTo(FindSeparator());
    step = 4;
    return Next::Again;
}

TZeltoJSONParser::Next TZeltoJSONParser::StartValue(char c) {
    if (c == ' ')
        return Next::Advance;
    if (c == '"') {
        quote = c;
        valueStart = pos + 1;
        return Next::Advance;
    }
    // Unlike a quoted value, valueStart is the first byte itself, so a nested value keeps its
    // opening bracket.
    valueStart = pos;
    if (c == '{') {
        kind = Kind::Object;
        braceDepth = 1;
    } else if (c == '[') {
        kind = Kind::Array;
        bracketDepth = 1;
    } else if (c == ',' || c == '}') {
        // A value that ends where it starts is empty.
        step = 4;
        return Next::Again;
    }
    return Next::Advance;
}

TZeltoJSONParser::Next TZeltoJSONParser::Nest(int& depth, char open, char close) {
    // Only the bracket kind that opened the value is counted. Every opener before the next closer
    // deepens the count; for {"x":{"y":1}} the inner brace makes depth 2, its closer returns it to
    // 1, and the outer closer ends the value with its brace kept.
    uint32_t nextOpen = Find(open, pos);
    uint32_t nextClose = Find(close, pos);
    while (nextOpen < nextClose) {
        pos = nextOpen;
        if (++depth > kMaxNesting) {
            ZELTO_LOG(trace, DBG_ERROR, "Parse JSON, aninhamento acima de [%d] niveis, count=[%u]\n",
                      kMaxNesting, pos);
            return Fail(nullptr);
        }
        nextOpen = Find(open, pos + 1);
    }
    pos = nextClose;
    // With no closer left, pos becomes len and the loop ends without adding the member.
    if (pos == len)
        return Next::Again;
    if (--depth == 0) {
        if (HoldsZeroByte())
            return Fail(nullptr);
        step = 4;
    }
    return Next::Advance;
}

// The value's text ends at its first zero byte: a nested value with one before its closing bracket
// would be kept cut short and unbalanced, and written back it would swallow what follows it.
bool TZeltoJSONParser::HoldsZeroByte() {
    // The range runs from the value's first byte up to, not including, the closing bracket.
    const void* zero = std::memchr(data + valueStart, 0, pos - static_cast<uint32_t>(valueStart));
    if (zero == nullptr)
        return false;
    ZELTO_LOG(trace, DBG_ERROR, "Parse JSON, byte zero dentro do valor aninhado, count=[%u]\n",
              static_cast<unsigned>(static_cast<const char*>(zero) - data));
    return true;
}

TZeltoJSONParser::Next TZeltoJSONParser::EndMember(char c) {
    if (c != ',' && c != '}')
        return SkipTo(FindSeparator());
    // The separator becomes the value's terminator; for a nested value it is the byte just after
    // the closing bracket, and for an empty value it is the value itself, giving "".
    data[pos] = 0;
    // members is never reset, so the limit counts members across all objects of the document.
    if (members >= kMaxMembers) {
        ZELTO_LOG(trace, DBG_ERROR, "Parse JSON, mais de [%u] membros, count=[%u]\n", kMaxMembers, pos);
        return Fail(nullptr);
    }
    ++members;
    // The quote marks a string value and the kind flags raw nested text; a null-less text is
    // always passed, even when empty.
    result = document.Add(data + nameStart, data + valueStart, quote != 0 ? "\"" : "", kind != Kind::Other,
                          nullptr);
    // A failed Add ends the parse with result 0.
    if (result == 0)
        return Next::Stop;
    if (c == ',') {
        ResetMember();
        step = 1;
        return Next::Advance;
    }
    // A single object ends at its brace; bytes after it, such as cipher padding, are never read.
    if (!outerArray)
        return Next::Stop;
    step = 5;
    return Next::Advance;
}

TZeltoJSONParser::Next TZeltoJSONParser::AfterObject(char c) {
    if (c == ' ')
        return Next::Advance;
    if (c == ',') {
        step = 0;
        return Next::Advance;
    }
    if (c == ']')
        return Next::Stop;
    return Fail(kBadCharacter);
}

TZeltoJSONParser::Next TZeltoJSONParser::Fail(const char* Format) {
    if (Format != nullptr) {
        const char c = data[pos];
        ZELTO_LOG(trace, DBG_ERROR, Format, step, static_cast<int>(pos), Printable(c),
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    result = 0;
    return Next::Stop;
}

uint32_t TZeltoJSONParser::Find(char c, uint32_t From) const {
    // From may equal len, in which case nothing is searched and len is returned.
    const void* hit = std::memchr(data + From, c, len - From);
    return hit != nullptr ? static_cast<uint32_t>(static_cast<const char*>(hit) - data) : len;
}

uint32_t TZeltoJSONParser::FindSeparator() const {
    uint32_t at = pos;
    while (at < len && data[at] != ',' && data[at] != '}')
        ++at;
    return at;
}

TZeltoJSONParser::Next TZeltoJSONParser::SkipTo(uint32_t Offset) {
    pos = Offset;
    return Next::Again;
}

void TZeltoJSONParser::ResetMember() {
    // These are called for each new object and after each comma.
    nameStart = -1;
    valueStart = -1;
    quote = 0;
    kind = Kind::Other;
    braceDepth = 0;
    bracketDepth = 0;
}
