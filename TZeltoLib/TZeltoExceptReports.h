// The exception reports waiting to be sent: a small bounded queue and one worker that sends them one
// at a time, so that the thread whose exception is reported never waits for the service. A report
// that finds the queue full is dropped with a log line. Shutdown (Stop) gives the queue a bounded
// time, then cuts the transfer in flight and joins the worker.
#pragma once

#include <cstdint>

class TZeltoJSON;
class TZeltoWebInfoSettings;

class TZeltoExceptReports {
  public:
    // Queues the report content for the service of Settings. 1 when queued.
    static int Push(const TZeltoWebInfoSettings& Settings, TZeltoJSON* Content);
    // Waits at most LimitMs until every queued report has been sent (or failed). 1 when idle.
    static int WaitIdle(uint32_t LimitMs);
    // Waits at most LimitMs for the queue, then drops what still waits, cuts the transfer in flight
    // and joins the worker. A later Push starts a new one.
    static void Stop(uint32_t LimitMs = 2000);

    static constexpr int Capacity = 4;
};
