// The start-up's reports, off the window's path: the usage count and send, then the crashes kept
// from earlier runs, on one worker thread started once the window shows (or a headless run has
// started). Shutdown waits for it a bounded time; a transfer still running then is cut.
//
// A worker that still has not ended after the wait is let go: the process ends around it, and
// Abandoned() tells shutdown to leave what the worker may still use (the log, the configuration,
// libcurl's global state) in place.
#pragma once

#include <cstdint>

class TZeltoUsageReport {
  public:
    // Starts the worker once per process with settings read now (ZTCNF is not touched by it).
    // 1 when it started, 0 when it had been started before or could not start.
    static int Start(int UsageType);
    // Waits at most LimitMs for the worker; the last CutMs of the wait come after its transfers
    // were cut. 1 when it has ended (or never started).
    static int Wait(uint32_t LimitMs = 2000, uint32_t CutMs = 300);
    static bool Abandoned();
};
