// The debug log: one process-wide instance behind g_Debug, any number of outputs.
#pragma once

#include <cstdint>

#include "TZeltoList.h"
#include "TZeltoMutex.h"

class TZeltoDebugConfig;
class TZeltoMemory;

// Level words: category nibble (0x8 head, 0x1 error, 0x2 info, 0x4 warning) and channel bits.
constexpr int DBG_HEAD_MAIN = static_cast<int>(0x80000001u);
constexpr int DBG_HEAD_LOW = static_cast<int>(0x82000000u);
constexpr int DBG_HEAD_CRYPTO = static_cast<int>(0x80100000u);
constexpr int DBG_HEAD_IP = static_cast<int>(0x80800000u);
constexpr int DBG_HEAD_THREADPLATFORM = static_cast<int>(0x90000000u);
constexpr int DBG_ERROR = 0x10000008;
constexpr int DBG_INFO = 0x20000004;
constexpr int DBG_INFO_PLATFORM = 0x20000040;
constexpr int DBG_INFO_HTTP = 0x20000200;
constexpr int DBG_INFO_IP = 0x21000000;
constexpr int DBG_DATA = 0x28000000;
constexpr int DBG_WARN = 0x40000002;
constexpr int DBG_WARN_SERIAL = 0x44000000;

// Output kinds (TDebugSetup::TypeOut).
constexpr int DBG_OUT_FILE = 1;
constexpr int DBG_OUT_SERIAL = 2;
constexpr int DBG_OUT_CONSOLE = 3;
constexpr int DBG_OUT_MEMORY = 254;

// Prefix bits (TDebugSetup::HeadInfo), listed in the order their pieces are written.
constexpr int DBG_PREFIX_COUNTER = 0x80;
constexpr int DBG_PREFIX_IDS = 0x02;
constexpr int DBG_PREFIX_TIME = 0x04;
constexpr int DBG_PREFIX_TAG = 0x01;
constexpr int DBG_PREFIX_FILE = 0x08;
constexpr int DBG_PREFIX_FUNC = 0x40;
constexpr int DBG_PREFIX_LINE = 0x20;

struct TDebugSetup {
    int32_t TypeOut;
    int32_t HeadInfo;
    uint32_t Level;
    int32_t Flush;
    char FilePath[256];
    int32_t SerPort;
    TZeltoMemory* Memory;
};

class TZeltoDebug {
  public:
    TZeltoDebug() = default;
    ~TZeltoDebug();
    TZeltoDebug(const TZeltoDebug&) = delete;
    TZeltoDebug& operator=(const TZeltoDebug&) = delete;

    TZeltoDebugConfig* Config_Add(const TDebugSetup* Setup);
    int Config_Remove(TZeltoDebugConfig* Output);
    int Close();
    int CheckLvl(int Level);
    // The file of the first file output, "" without one; valid while that output is configured.
    const char* FilePath();
    int Write(int Level, const char* FileName, const char* FuncName, int Line, const char* Text, int LenText);
    int showDUMP_HEX(int Level, const char* FileName, const char* FuncName, int Line, const char* Title,
                     const void* Buff, int LenBuff);

    // Held by showDEBUG and showDUMP_HEX for a whole message.
    TZeltoMutex MutexMessage;

  private:
    // Read under mutexList, which also guards every change of the list.
    TZeltoDebugConfig* OutputAt(uint32_t Index) const {
        return static_cast<TZeltoDebugConfig*>(outputs.Items[Index]);
    }

    TZeltoMutex mutexList;
    TZeltoList outputs;
};

extern TZeltoDebug* g_Debug;

int showDEBUG(int Level, const char* FileName, const char* FuncName, int Line, const char* Format, ...)
    __attribute__((format(printf, 5, 6)));
int showDEBUG_HEX(int Level, const char* FileName, const char* FuncName, int Line, const char* Title,
                  const void* Buff, int LenBuff);
