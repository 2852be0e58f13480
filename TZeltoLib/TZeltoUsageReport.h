// The start-up's reports, off the window's path: the usage count and send, then the crashes kept
// from earlier runs, on one worker thread started once the window shows (or a headless run has
// started). Shutdown waits for it a bounded time (2 s; for an install or uninstall run, whose
// report must not be lost, up to WEB_TimeoutSec); then its transfer is cut and the worker joined,
// so it never outlives what it uses.
#pragma once

#include <cstdint>

class TZeltoUsageReport {
  public:
    // Starts the worker once per process with settings read now (ZTCNF is not touched by it).
    // 1 when it started, 0 when it had been started before or could not start.
    static int Start(int UsageType);
    // Waits at most LimitMs (0: the run's own limit) for the worker, then cuts its transfers until
    // it ends and joins it. 1 when it ended within the limit (or never started), 0 when it was cut.
    static int Wait(uint32_t LimitMs = 0);

    static constexpr uint32_t OrdinaryLimitMs = 2000;
};
