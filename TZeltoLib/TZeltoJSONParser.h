// Reads a JSON text into a document: one pass over the bytes with a step number, writing a zero
// byte at the end of each name and value so that they can be taken as texts where they lie.
//
// The accepted text is the devices' dialect: only the blank is white space, a quoted value has no
// escapes, and a nested object or array is kept as raw text (its brackets are counted, quotes inside
// are not). A zero byte in the text ends the name or value it falls in; one inside a nested object or
// array, which would leave it unbalanced, fails the load.
#pragma once

#include <cstdint>

class TZeltoJSON;
class TZeltoMemory;
class TZeltoTrace;

class TZeltoJSONParser {
  public:
    // Far above any device answer (a few KB, some 30 members) or web reply; beyond them the text is
    // refused with a log line. A member costs some 330 bytes of memory whatever its size in the text,
    // and the texts are held about three times (members, plain and final encoded text), so a document
    // never holds more than about 20 MB, whatever it is fed.
    static constexpr uint32_t kMaxInput = 4u << 20;
    static constexpr uint32_t kMaxObjects = 16384;
    static constexpr uint32_t kMaxMembers = 16384;
    static constexpr int kMaxNesting = 512;

    // Trace is the loading operation's: the parser's log lines go out under its name.
    TZeltoJSONParser(TZeltoJSON& Document, TZeltoTrace& Trace);

    // 1 when the text gave at least one member and ended well or ran out after a member.
    int Parse(TZeltoMemory* Buffer);
    // 0, with a log line, for a text longer than any the parser takes.
    int CheckSize(const TZeltoMemory* Buffer);

  private:
    enum class Next { Advance, Again, Stop };
    enum class Kind { Other, Object, Array };

    Next Step(char c);
    Next ExpectObject(char c);
    Next ReadName(char c);
    Next ExpectColon(char c);
    Next ReadValue(char c);
    Next StartValue(char c);
    Next Nest(int& depth, char open, char close);
    // For a nested value just closed at pos: whether a zero byte lies inside it, with a log line.
    bool HoldsZeroByte();
    Next EndMember(char c);
    Next AfterObject(char c);
    Next Fail(const char* Format);
    void ResetMember();
    // Where the next c lies at or after From, or the next "," or "}" at or after pos; len when there
    // is none.
    uint32_t Find(char c, uint32_t From) const;
    uint32_t FindSeparator() const;
    // Moves to Offset, whose byte the current step then reads.
    Next SkipTo(uint32_t Offset);

    TZeltoJSON& document;
    TZeltoTrace& trace;
    char* data = nullptr;
    uint32_t pos = 0;
    uint32_t len = 0;
    int step = 0;
    bool outerArray = false;
    int64_t nameStart = -1;
    int64_t valueStart = -1;
    char quote = 0;
    Kind kind = Kind::Other;
    int braceDepth = 0;
    int bracketDepth = 0;
    uint32_t members = 0;
    int result = 0;
};
