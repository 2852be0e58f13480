// Crashes kept by the fatal-signal handler of an earlier run (one file each in the crash folder),
// sent as exception reports by a later start and removed once the service has taken them.
#pragma once

#include <atomic>
#include <string>

class TZeltoMemory;
class TZeltoServiceWebInfo;

class TZeltoCrashReport {
  public:
    // "<module path>/Crash".
    static void Folder(TZeltoMemory* Out);
    // Sends the pending crash files, oldest first and at most MaxPerRun, with the tail of the log
    // file LogPath as it stood at each crash; stops early once Stop is set. The number sent.
    static int SendPending(TZeltoServiceWebInfo& Service, const std::string& LogPath,
                           const std::atomic<bool>& Stop);

    static constexpr int MaxPerRun = 8;
    // A crash file is a few hundred bytes; anything far larger is not one.
    static constexpr size_t MaxFileBytes = 64 * 1024;
};
