/*
 * Keeps the process-wide debug log behind g_Debug and the printf-style entry points that feed it.
 * showDEBUG and showDUMP_HEX hold MutexMessage for a whole message. They ask CheckLvl whether any
 * output wants the level, then Write hands the text to each output that takes it. CheckLvl, Write
 * and every change to the list take mutexList, and always after MutexMessage. Outputs are
 * TZeltoDebugConfig objects; the list owns them from Config_Add until Config_Remove or Close
 * deletes them.
 */
#include "TZeltoDebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "TZeltoDebugConfig.h"
#include "TZeltoTrace.h"

TZeltoDebug* g_Debug = nullptr;

// A message is written on behalf of the operation that logs it: the frames entered while it is
// written (the log's own, the list's, the memory output's) are kept out of LastExceptionCall, or
// every exception banner would name the log instead of the operation that failed.

namespace {

// A message formatted once, on the stack when it is short, on the heap otherwise.
class TFormatted {
  public:
    // The first pass formats into local through a copy of args, because a va_list can be read only
    // once; vsnprintf returns the full length even when it cuts the text. Example: a 700-character
    // message gives len 700, so the heap buffer is 701 bytes and the second pass reads a fresh
    // copy.
    TFormatted(const char* format, va_list args) {
        va_list measure;
        va_copy(measure, args);
        len = std::vsnprintf(local, sizeof(local), format, measure);
        va_end(measure);
        // An empty result or a formatting error leaves text null, so showDEBUG writes nothing and
        // returns 0.
        if (len <= 0)
            return;
        if (static_cast<size_t>(len) < sizeof(local)) {
            text = local;
            return;
        }
        heap = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
        if (heap == nullptr)
            return;
        va_list again;
        va_copy(again, args);
        // text is set only when the second pass gives the same length, so a cut or failed text is
        // never written.
        if (std::vsnprintf(heap, static_cast<size_t>(len) + 1, format, again) == len)
            text = heap;
        va_end(again);
    }
    ~TFormatted() { std::free(heap); }
    TFormatted(const TFormatted&) = delete;
    TFormatted& operator=(const TFormatted&) = delete;

    const char* text = nullptr;
    int len = 0;

  private:
    char local[512];
    char* heap = nullptr;
};

}  // namespace

TZeltoDebug::~TZeltoDebug() {
    Close();
}

TZeltoDebugConfig* TZeltoDebug::Config_Add(const TDebugSetup* Setup) {
    ZELTO_FRAME(trace, "TZeltoDebug::Config_Add");
    TZeltoDebugConfig* result = nullptr;
    trace.Run([&] {
        // If configuring or adding fails, the new output is deleted below.
        auto* output = new TZeltoDebugConfig;
        // Opened before the list lock is taken: a serial port that fails to open logs, and logging
        // takes the message lock, which comes before the list lock.
        if (output->Configure(Setup) == 1) {
            TZeltoMutex::Guard guard(mutexList);
            // Configure returns 1 for a setup with Level 0 without opening anything, so such an
            // output is still added, inactive.
            if (outputs.Add(output) == 1)
                result = output;
        }
        if (result == nullptr)
            delete output;
    });
    return result;
}

int TZeltoDebug::Config_Remove(TZeltoDebugConfig* Output) {
    ZELTO_FRAME(trace, "TZeltoDebug::Config_Remove");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(mutexList);
        const int index = outputs.IndexOf(Output);
        if (index < 0)
            return;
        // Deleting the output runs its destructor, which closes its file, port or memory link,
        // before its slot leaves the list.
        delete Output;
        result = outputs.Delete(static_cast<uint32_t>(index));
    });
    return result;
}

int TZeltoDebug::Close() {
    ZELTO_FRAME(trace, "TZeltoDebug::Close");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(mutexList);
        int removed = 1;
        // Config_Remove takes mutexList again under this guard, so mutexList must let its holder
        // lock it again. The loop stops at the first failed removal instead of spinning, and the
        // result is 1 only when the list ends empty.
        while (outputs.Count > 0 && removed == 1)
            removed = Config_Remove(OutputAt(0));
        result = outputs.Count == 0 ? 1 : 0;
    });
    return result;
}

int TZeltoDebug::CheckLvl(int Level) {
    ZELTO_FRAME(trace, "TZeltoDebug::CheckLvl");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(mutexList);
        // The loop stops at the first output that takes the level; the result is 1 if any output
        // does.
        for (uint32_t i = 0; i < outputs.Count && result == 0; i++)
            result = OutputAt(i)->Takes(Level);
    });
    return result;
}

const char* TZeltoDebug::FilePath() {
    TZeltoMutex::Guard guard(mutexList);
    for (uint32_t i = 0; i < outputs.Count; i++) {
        const TZeltoDebugConfig* output = OutputAt(i);
        if (output->Active != 0 && output->Setup.TypeOut == DBG_OUT_FILE)
            return output->Setup.FilePath;
    }
    return "";
}

int TZeltoDebug::Write(int Level, const char* FileName, const char* FuncName, int Line, const char* Text,
                       int LenText) {
    ZELTO_FRAME(trace, "TZeltoDebug::Write");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(mutexList);
        // Every output that takes the level gets the message. The result comes from the last one
        // written, or is 0 when none takes it.
        for (uint32_t i = 0; i < outputs.Count; i++) {
            TZeltoDebugConfig* output = OutputAt(i);
            if (output->Takes(Level) != 0)
                result = output->Emit(Level, FileName, FuncName, Line, Text, LenText);
        }
    });
    return result;
}

int TZeltoDebug::showDUMP_HEX(int Level, const char* FileName, const char* FuncName, int Line,
                              const char* Title, const void* Buff, int LenBuff) {
    TZeltoExceptQuiet quiet;
    ZELTO_FRAME(trace, "TZeltoDebug::showDUMP_HEX");
    int result = 0;
    trace.Run([&] {
        // Holding MutexMessage keeps all rows of one dump together, with no other message between
        // them.
        TZeltoMutex::Guard guard(MutexMessage);
        if (CheckLvl(Level) == 0)
            return;
        result = showDEBUG(Level, FileName, FuncName, Line, "-> %s, buffDump=[%p], lenDump=[%d]\n", Title,
                           Buff, LenBuff);
        const auto* bytes = static_cast<const uint8_t*>(Buff);
        // 16 entries of "0x%02X," plus the offset and the line feed.
        char row[16 * 5 + 32];
        // No rows are written for a null Buff, and the loop stops at the first failed write.
        // Example: LenBuff 20 gives two rows, 16 bytes at offset 0x0000 and 4 bytes at 0x0010.
        for (int offset = 0; result == 1 && bytes != nullptr && offset < LenBuff; offset += 16) {
            int len = std::snprintf(row, sizeof(row), "---> [0x%04X]:", offset);
            for (int i = offset; i < LenBuff && i < offset + 16; i++) {
                len += std::snprintf(row + len, sizeof(row) - static_cast<size_t>(len), "0x%02X,", bytes[i]);
            }
            row[len++] = '\n';
            row[len] = 0;
            result = Write(Level, FileName, FuncName, Line, row, len);
        }
    });
    return result;
}

int showDEBUG(int Level, const char* FileName, const char* FuncName, int Line, const char* Format, ...) {
    TZeltoDebug* log = g_Debug;
    // Without a log instance, nothing is formatted and the result is 0.
    if (log == nullptr)
        return 0;
    TZeltoExceptQuiet quiet;
    ZELTO_FRAME(trace, "showDEBUG");
    int result = 0;
    va_list args;
    // The va_list is started in this function, which owns the variadic arguments, and the lambda
    // reads it by reference.
    va_start(args, Format);
    trace.Run([&] {
        TZeltoMutex::Guard guard(log->MutexMessage);
        // The level is checked before formatting, so a message that no output wants costs no
        // formatting.
        if (log->CheckLvl(Level) == 0)
            return;
        if (Format == nullptr || Format[0] == 0) {
            // An empty text writes nothing, but still lets an inactive output close.
            result = log->Write(Level, FileName, FuncName, Line, "", 0);
            return;
        }
        TFormatted message(Format, args);
        if (message.text == nullptr)
            return;
        result = log->Write(Level, FileName, FuncName, Line, message.text, message.len);
    });
    va_end(args);
    return result;
}

int showDEBUG_HEX(int Level, const char* FileName, const char* FuncName, int Line, const char* Title,
                  const void* Buff, int LenBuff) {
    TZeltoDebug* log = g_Debug;
    if (log == nullptr)
        return 0;
    // The dump runs under the log's MutexMessage, just as a message from showDEBUG does.
    return log->showDUMP_HEX(Level, FileName, FuncName, Line, Title, Buff, LenBuff);
}
