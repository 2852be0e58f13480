// Crashes kept by the fatal-signal handler (one file each in the crash folder, shared by both
// programs), sent as exception reports by a later start of the program that crashed and removed once
// the service has taken them.
//
// A sender takes a file by renaming it to a name of its own before it reads it, so no two processes
// send one crash; a file whose sender died is given back at the next start. The newest crashes go
// first; a file the service has refused MaxRefusals times is dropped; the folder never keeps more
// than MaxFiles crashes, whatever the settings.
#pragma once

#include <atomic>
#include <string>

class TZeltoJSON;
class TZeltoMemory;
class TZeltoServiceWebInfo;

class TZeltoCrashReport {
  public:
    // "<module path>/Crash".
    static void Folder(TZeltoMemory* Out);
    // Gives back the files of senders that died and removes the oldest crashes beyond MaxFiles.
    static void Tidy();
    // Sends this program's pending crash files, newest first and at most MaxPerRun, each with the
    // tail of its log as it stood at the crash when that log is LogPath; stops early once Stop is
    // set. The number sent.
    static int SendPending(TZeltoServiceWebInfo& Service, const std::string& LogPath,
                           const std::atomic<bool>& Stop);
    // The report content of a crash file's text (consumed): its members without the handler's own
    // bookkeeping, then "LogFile" (the tail of LogPath up to the crash, when the crash names that
    // log and MemSize is above 0) and "ReportMemSize". Module gets the program the file names.
    // 1 when the text is a crash file.
    static int ReadCrash(TZeltoMemory* Text, const std::string& LogPath, int MemSize, TZeltoJSON* Content,
                         std::string* Module);

    static constexpr int MaxPerRun = 8;
    static constexpr int MaxFiles = 20;
    static constexpr int MaxRefusals = 3;
    // A crash file is a few kilobytes; anything far larger is not one.
    static constexpr size_t MaxFileBytes = 64 * 1024;
};
