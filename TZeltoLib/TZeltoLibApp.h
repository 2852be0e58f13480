// Start-up and shutdown shared by both programs.
#pragma once

#include "TZeltoMemory.h"

class TZeltoAppConfig;

// What each program says of itself; everything else of the identity is common to both.
struct TZeltoAppIdentity {
    const char* ModuleName;  // "Kavix-Captura"
    const char* ModuleDesc;  // "Kavix - Captura"
    // Makes the program's configuration module (its TModAppConfig); null runs without one.
    TZeltoAppConfig* (*CreateConfig)();
};

// Usage report types chosen from the first command-line parameter.
constexpr int APP_USAGE_INSTALL = 1;
constexpr int APP_USAGE_UNINSTALL = 2;
constexpr int APP_USAGE_START = 3;

// 1 when the program's directories are there and both the log and the configuration exist afterwards.
int TZeltoAPP_StartBase(TZeltoMemory* CommandLine, int ShowExceptionWindow,
                        const TZeltoAppIdentity& Identity);
// Shutdown: waits for the usage report (TZeltoAPP_WaitUsageReport) first.
void TZeltoAPP_Destroy();
// The usage report (and the crashes kept from earlier runs) on a worker thread, so that it never
// delays the program: called once the window is shown, or once a run without window has started.
// Only the first call starts it.
int TZeltoAPP_StartUsageReport();
// Waits for that report at most 2 s (for an install or uninstall, up to WEB_TimeoutSec), then cuts
// its transfer and joins it; 1 when it ended in time.
int TZeltoAPP_WaitUsageReport();
// Upper-cases the buffer in place and looks for "UNINSTALL", then "INSTALL".
int TZeltoAPP_UsageType(TZeltoMemory* CommandLine);

// Runs a program's message loop, Loop(Param). An exception that escapes it is reported as every
// caught exception is (the exception banner) and told on the standard error, so that the entry
// still runs shutdown. 1 when the loop ended normally, 0 after an exception.
int TZeltoAPP_RunEntry(void (*Loop)(void*), void* Param);

// The programs' entry until their windows exist: start-up, then wait for SIGINT, SIGTERM or SIGHUP
// (or not at all with --once), then shutdown. Returns the process exit code.
int TZeltoAPP_Main(int argc, char** argv, const TZeltoAppIdentity& Identity);
