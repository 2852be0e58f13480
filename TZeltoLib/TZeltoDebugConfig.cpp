/*
 * Formats and writes the messages of the debug log to one output. Configure opens the output
 * chosen by TypeOut and keeps the setup only if it opened. Takes filters a level against
 * Setup.Level, and Emit builds one line through ComposeLine and AppendPrefix and sends it with
 * WriteLine. A failed write clears Active. Head messages, which have the top bit set, move the
 * indentation depth that later lines of the same output share.
 */
#include "TZeltoDebugConfig.h"

#include <cstring>

#include "TZeltoDateTime.h"
#include "TZeltoMemory.h"
#include "TZeltoRotPadroes.h"

namespace {

// kHeadBit marks head messages, which indent the lines that follow; any bit of kPlatformChannel
// sends a message to ZTRP.ShowDebugPlatform instead of this output.
constexpr uint32_t kHeadBit = 0x80000000u;
constexpr uint32_t kPlatformChannel = 0xF0u;

const char* LevelTag(uint32_t level) {
    // The top nibble is the category: DBG_WARN 0x40000002 gives "[DBWARN]", while
    // DBG_HEAD_THREADPLATFORM 0x90000000 has nibble 9 and gives "[UNDEFI]".
    switch (level >> 28) {
        case 0x8:
            return "[DBHEAD]";
        case 0x1:
            return "[DBERRO]";
        case 0x2:
            return "[DBINFO]";
        case 0x4:
            return "[DBWARN]";
        default:
            return "[UNDEFI]";
    }
}

const char* LevelColour(uint32_t level) {
    // These are ANSI colour escapes chosen by the same nibble; any other nibble resets the colour.
    switch (level >> 28) {
        case 0x8:
            return "\x1b[0;35m";
        case 0x1:
            return "\x1b[0;31m";
        case 0x2:
            return "\x1b[0;32m";
        case 0x4:
            return "\x1b[0;33m";
        default:
            return "\x1b[0m";
    }
}

// Appends Value as exactly Digits decimal digits (printf's "%0Nd" for values that fit).
void AppendDecimal(std::string& out, uint32_t value, int digits) {
    char text[10];
    // Digits must be 1 to 10 to fit in text. The digits are filled right to left and higher digits
    // are dropped: 12345 in 4 digits gives "2345", and 7 in 2 gives "07".
    for (int i = digits - 1; i >= 0; i--) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, static_cast<size_t>(digits));
}

// Marks an output as being written for the life of one Emit.
class TEmitting {
  public:
    explicit TEmitting(bool& flag) : mark(flag) { mark = true; }
    // The destructor clears the flag on every return path of Emit.
    ~TEmitting() { mark = false; }
    TEmitting(const TEmitting&) = delete;
    TEmitting& operator=(const TEmitting&) = delete;

  private:
    bool& mark;
};

}  // namespace

TZeltoDebugConfig::~TZeltoDebugConfig() {
    Close();
}

int TZeltoDebugConfig::Configure(const TDebugSetup* NewSetup) {
    if (NewSetup == nullptr)
        return 0;
    TZeltoMutex::Guard guard(Mutex);
    // A zero mask opens nothing and leaves Active and Setup untouched, yet reports success; such
    // an output never takes a level.
    if (NewSetup->Level == 0)
        return 1;
    switch (NewSetup->TypeOut) {
        case DBG_OUT_FILE: {
            // The buffer is one byte longer than FilePath, so a path that fills all 256 bytes
            // still gets a terminator.
            char path[sizeof(NewSetup->FilePath) + 1];
            std::memcpy(path, NewSetup->FilePath, sizeof(NewSetup->FilePath));
            path[sizeof(NewSetup->FilePath)] = 0;
            // Append mode keeps earlier log lines; "e" is the glibc flag that sets close-on-exec.
            file = std::fopen(path, "abe");
            Active = file != nullptr ? 1 : 0;
            break;
        }
        case DBG_OUT_SERIAL:
            Active = serial.Open(NewSetup->SerPort & 0xFF, 115200, 0, 1);
            break;
        case DBG_OUT_CONSOLE:
            Active = 1;
            break;
        case DBG_OUT_MEMORY:
            memory = NewSetup->Memory;
            Active = memory != nullptr ? 1 : 0;
            break;
        default:
            return 0;
    }
    // Setup is stored only when the output opened, so a failed open leaves Setup.Level at 0 and
    // Takes refuses every level.
    if (Active != 0)
        Setup = *NewSetup;
    return 1;
}

void TZeltoDebugConfig::Close() {
    TZeltoMutex::Guard guard(Mutex);
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    serial.Close();
    memory = nullptr;
    Active = 0;
}

int TZeltoDebugConfig::Takes(int Level) const {
    const auto level = static_cast<uint32_t>(Level);
    // The top nibble is masked off, so only the channel bits decide: DBG_ERROR 0x10000008 is taken
    // when Setup.Level has bit 0x8. Platform-channel levels pass even when Active is 0, because
    // Emit hands them to ZTRP rather than writing them.
    return (Active != 0 || (level & kPlatformChannel) != 0) && (level & 0x0FFFFFFFu & Setup.Level) != 0;
}

int TZeltoDebugConfig::Emit(int Level, const char* FileName, const char* FuncName, int Line, const char* Text,
                            int LenText) {
    const auto level = static_cast<uint32_t>(Level);
    if ((level & kPlatformChannel) != 0) {
        ZTRP.ShowDebugPlatform(Level, Text);
        return 1;
    }
    // An inactive output is closed here and the message is dropped with a result of 1.
    if (Active == 0) {
        Close();
        return 1;
    }
    const size_t lenText = Text != nullptr && LenText > 0 ? strnlen(Text, static_cast<size_t>(LenText)) : 0;
    if (lenText == 0)
        return 1;
    // A message logged while this output is already writing is refused with 0 instead of
    // recursing.
    if (emitting)
        return 0;
    TEmitting mark(emitting);

    const bool head = (level & kHeadBit) != 0;
    // A head text that starts with "</" closes a level: depth drops before the line is composed,
    // so the closing line lines up with its opening; an opening head raises depth only after it
    // has been written.
    const bool closing = head && lenText >= 2 && Text[0] == '<' && Text[1] == '/';
    if (closing && Depth > 0)
        Depth--;
    ComposeLine(Level, FileName, FuncName, Line, Text, lenText, Depth);
    const int result = WriteLine();
    if (result == 1 && head && !closing)
        Depth++;
    // A failed write makes the output inactive.
    Active = result;
    return result;
}

const std::string& TZeltoDebugConfig::ComposeLine(int Level, const char* FileName, const char* FuncName,
                                                  int Line, const char* Text, size_t LenText, int AtDepth) {
    const auto level = static_cast<uint32_t>(Level);
    const bool serial = Setup.TypeOut == DBG_OUT_SERIAL;
    line.clear();
    if (serial)
        line += LevelColour(level);
    if (Setup.HeadInfo != 0)
        AppendPrefix(Level, FileName, FuncName, Line);
    // Each depth level adds two spaces and a head line adds one more: a head at depth 2 gets 5
    // spaces.
    line.append(static_cast<size_t>(AtDepth) * 2, ' ');
    if ((level & kHeadBit) != 0)
        line += ' ';
    line.append(Text, LenText);
    if (serial) {
        // A terminal wants both line-end bytes; complete whichever one the text lacks.
        const bool lf = std::memchr(Text, '\n', LenText) != nullptr;
        const bool cr = std::memchr(Text, '\r', LenText) != nullptr;
        // The missing byte is appended at the end, not beside the one already there: "abc\n"
        // becomes "abc\n\r".
        if (lf && !cr)
            line += '\r';
        if (cr && !lf)
            line += '\n';
    }
    return line;
}

void TZeltoDebugConfig::AppendPrefix(int Level, const char* FileName, const char* FuncName, int Line) {
    const int bits = Setup.HeadInfo;
    // The colon is added only if at least one piece was written. Example: bits COUNTER|TAG on
    // DBG_INFO give "[C000000][DBINFO]:" on the first line and leave Counter at 1.
    const size_t start = line.size();
    char piece[64];
    if ((bits & DBG_PREFIX_COUNTER) != 0) {
        line.append(piece, static_cast<size_t>(std::snprintf(piece, sizeof(piece), "[C%06d]", Counter)));
        Counter++;
    }
    if ((bits & DBG_PREFIX_IDS) != 0) {
        line.append(piece,
                    static_cast<size_t>(std::snprintf(piece, sizeof(piece), "[TID_%04X][PID_%04X]",
                                                      ZTRP.CurrentThreadID(), ZTRP.CurrentProcessID())));
    }
    if ((bits & DBG_PREFIX_TIME) != 0)
        AppendTimeStamp();
    if ((bits & DBG_PREFIX_TAG) != 0)
        line += LevelTag(static_cast<uint32_t>(Level));
    if ((bits & DBG_PREFIX_FILE) != 0) {
        line += '[';
        line += FileName != nullptr ? ZTRP.FileNamePart(FileName) : "";
        line += ']';
    }
    if ((bits & DBG_PREFIX_FUNC) != 0) {
        line += '[';
        line += FuncName != nullptr ? FuncName : "";
        line += ']';
    }
    if ((bits & DBG_PREFIX_LINE) != 0) {
        line.append(piece, static_cast<size_t>(std::snprintf(piece, sizeof(piece), "[%d]", Line)));
    }
    if (line.size() > start)
        line += ':';
}

void TZeltoDebugConfig::AppendTimeStamp() {
    TZeltoDateTime now;
    const uint64_t ms = now.GetDateTimeStamp_MS();
    // The clock moves in whole seconds: the text only changes when the second or the zone does.
    const int32_t zone = ZTRP.TimeZoneUTC_Sec;
    // The text is rebuilt only when the clock reading or the offset changes. GetDateTimeStamp_MS
    // gives whole seconds, so Millisecond is always 0 and the piece reads
    // "[YYYYMMDD_HHMMSS.0000]".
    if (ms != stampMs || zone != stampZone || stampText.empty()) {
        stampMs = ms;
        stampZone = zone;
        // SetDateTime_MS adds the zone offset, so the stamp shows local time.
        now.SetDateTime_MS(ms);
        stampText.assign(1, '[');
        AppendDecimal(stampText, now.Year, 4);
        AppendDecimal(stampText, now.Month, 2);
        AppendDecimal(stampText, now.Day, 2);
        stampText += '_';
        AppendDecimal(stampText, now.Hour, 2);
        AppendDecimal(stampText, now.Minute, 2);
        AppendDecimal(stampText, now.Second, 2);
        stampText += '.';
        AppendDecimal(stampText, now.Millisecond, 4);
        stampText += ']';
    }
    line += stampText;
}

int TZeltoDebugConfig::WriteLine() {
    switch (Setup.TypeOut) {
        case DBG_OUT_FILE: {
            if (file == nullptr)
                return 0;
            // A short write counts as a failure, and so does a failed fflush when Flush is set;
            // either one makes Emit clear Active.
            int ok = std::fwrite(line.data(), 1, line.size(), file) == line.size() ? 1 : 0;
            if (Setup.Flush != 0 && std::fflush(file) != 0)
                ok = 0;
            return ok;
        }
        case DBG_OUT_SERIAL: {
            const int ok = serial.Write(line.data(), static_cast<int>(line.size()));
            if (ok == 1 && Setup.Flush != 0)
                serial.Flush(1, 0);
            return ok;
        }
        case DBG_OUT_CONSOLE:
            // The console result is not checked, so this kind always reports 1.
            std::fwrite(line.data(), 1, line.size(), stdout);
            if (Setup.Flush != 0)
                std::fflush(stdout);
            return 1;
        case DBG_OUT_MEMORY:
            if (memory == nullptr)
                return 0;
            // The result is whatever the memory buffer's Add returns.
            return memory->Add(line.data(), static_cast<uint32_t>(line.size()));
        default:
            return 0;
    }
}
