// One output of the debug log: a file, a serial port, the console or a memory buffer.
#pragma once

#include <cstdio>
#include <string>

#include "TZeltoDebug.h"
#include "TZeltoMutex.h"
#include "TZeltoSerial.h"

class TZeltoMemory;

class TZeltoDebugConfig {
  public:
    TZeltoDebugConfig() = default;
    ~TZeltoDebugConfig();
    TZeltoDebugConfig(const TZeltoDebugConfig&) = delete;
    TZeltoDebugConfig& operator=(const TZeltoDebugConfig&) = delete;

    // Opens the output; 0 only for an unknown kind with a non-zero mask.
    int Configure(const TDebugSetup* NewSetup);
    void Close();
    // 1 when this output writes (or hands to the platform hook) a message of this level.
    int Takes(int Level) const;
    // Writes one message: colour, prefix, indentation and text go out in a single write.
    int Emit(int Level, const char* FileName, const char* FuncName, int Line, const char* Text, int LenText);
    // The bytes Emit writes for a message of this output's kind at the given depth; Text is
    // taken up to its terminator or LenText, whichever comes first.
    const std::string& ComposeLine(int Level, const char* FileName, const char* FuncName, int Line,
                                   const char* Text, size_t LenText, int AtDepth);

    int Active = 0;
    int Depth = 0;
    int Counter = 0;
    TZeltoMutex Mutex;
    // Zero until Configure has opened the output.
    TDebugSetup Setup{};

  private:
    void AppendPrefix(int Level, const char* FileName, const char* FuncName, int Line);
    void AppendTimeStamp();
    int WriteLine();

    FILE* file = nullptr;
    TZeltoSerial serial;
    TZeltoMemory* memory = nullptr;
    // Set while a message is being written here. The serial port logs its own failures, and such a
    // line must not be written on the very port that is failing.
    bool emitting = false;
    // The message being assembled; reused so that a message costs no allocation.
    std::string line;
    // The timestamp piece of the last message and the clock reading it shows.
    std::string stampText;
    uint64_t stampMs = 0;
    int32_t stampZone = 0;
};
