// The operating-system side of the standard routines; ZTRP (a TZeltoRotPadroes) is its only instance.
// Each platform supplies these routines in its own file (TZeltoPlatform/Linux/TZeltoRotPlatform_Linux.cpp).
#pragma once

#include <cstdint>

class TZeltoMemory;

class TZeltoRotPlatform {
  public:
    // Creates one directory; 1 on success.
    int CreateDir(const char* PathName);
    // "0x%08X: <system text>" for an errno value, or "0x%08X" when the system has no text.
    // The text lives in one buffer per thread, overwritten by the next call on that thread.
    const char* GetErrorMessage(uint32_t ErrorCode);
    const char* GetLastErrorMessage();
    uint32_t CurrentThreadID();
    uint32_t CurrentProcessID();
    void SleepMs(uint32_t Milliseconds);
    // The log's platform channel: the text goes to syslog at debug priority. Returns 1.
    int ShowDebugPlatform(int Level, const char* Text);
    // The root of everything the programs write: $ZELTO_HOME, else $XDG_DATA_HOME/zelto,
    // else ~/.local/share/zelto. Appended to Out without a trailing "/".
    int myAPP_DataHome(TZeltoMemory* Out);
    // Blocks SIGINT and SIGTERM for the calling thread (and the threads it starts later), so that
    // WaitTerminationSignal can take them; returns 1 on success.
    int BlockTerminationSignals();
    // Waits for SIGINT or SIGTERM and returns the signal number.
    int WaitTerminationSignal();
};
