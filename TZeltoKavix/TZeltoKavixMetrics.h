// The production line's figures for the monitoring a factory already runs. The device server and the
// production server count here as things happen (a discovery request, a session's end, a connection
// turned away, a record line lost); a writer thread keeps a file in the text exposition format that
// node_exporter's textfile collector reads. The file is rewritten whole, through a temporary file in
// the same folder and a rename, so the collector never reads half of it; at most once per interval
// when its text changed, and a last time at the stop with the server marked down. Nothing listens:
// the figures leave the machine only through the collector the factory runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "TZeltoThread.h"

class TZeltoKavixMetrics {
  public:
    // Why a connection was turned away: the values of the label "reason". Known from the start, so
    // each has its series at 0 before the first refusal.
    static constexpr const char* RefusedMaxClients = "max_clients";
    static constexpr const char* RefusedDescriptors = "descriptors";
    static constexpr const char* RefusedThreads = "threads";
    static constexpr const char* RefusedRecord = "record";
    // The label "command" of a session that ended before its first command (its "result" is -1).
    static constexpr const char* NoCommand = "none";
    // Upper bounds of the session time histogram, in seconds: 1 ms to 60 s.
    static constexpr double DurationBuckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                 0.5,   1,      2.5,   5,    10,    30,   60};
    static constexpr int BucketCount = sizeof(DurationBuckets) / sizeof(DurationBuckets[0]);
    static constexpr int WriteIntervalMs = 5000;
    // Refusals another part counts itself (the IP server, for one), read at every write.
    using TRefusedSource = uint64_t (*)(void* Context, const char* Reason);

    TZeltoKavixMetrics();
    // Stops first: the file's last write says the server is down.
    ~TZeltoKavixMetrics();
    TZeltoKavixMetrics(const TZeltoKavixMetrics&) = delete;
    TZeltoKavixMetrics& operator=(const TZeltoKavixMetrics&) = delete;

    // The server is up: every figure back to zero and the start time now. With a file name, the file
    // is written at once and then kept up to date every IntervalMs while figures change. 1; 0 when
    // the file could not be written (said on the standard error and in the log, and tried again at
    // the next interval: the server runs on without its figures rather than stop the line).
    int Start(const std::string& FileName, int IntervalMs = WriteIntervalMs);
    // The server is down: the writer ends and the file gets its last write, kavix_server_up 0.
    // Nothing when not started.
    void Stop();

    void DiscoveryRequest();
    // A device session has ended, provisioned or not; Command is the last command it reached (null
    // when none) and Result that command's result.
    void SessionEnded(bool Provisioned, const char* Command, int Result, double Seconds);
    void ConnectionRefused(const char* Reason);
    void RecordLineLost();
    // Adds Source's count of each known reason to the refusals counted here; set before Start.
    void SetRefusedSource(TRefusedSource Source, void* Context);

    // The figures as the file holds them.
    std::string Text() const;
    std::string FileName() const;

  private:
    struct Histogram {
        uint64_t buckets[BucketCount] = {};
        uint64_t count = 0;
        double sum = 0;
    };

    static void WriterLoop(void* Self);
    void Writer();
    // Writes Text to the file; false when it could not, which is said once per streak of failures.
    bool WriteFile(const std::string& Text);

    mutable std::mutex mutex;
    std::condition_variable wake;
    TZeltoThread writer;
    bool running = false;
    bool stopping = false;
    bool failing = false;
    // What the file holds now: a figure changed when the text differs.
    std::string written;
    TRefusedSource refusedSource = nullptr;
    void* refusedContext = nullptr;
    int intervalMs = WriteIntervalMs;
    std::string fileName;

    double startSeconds = 0;
    uint64_t discoveryRequests = 0;
    uint64_t sessions = 0;
    uint64_t provisioned = 0;
    std::map<std::pair<std::string, int>, uint64_t> failed;
    std::map<std::string, uint64_t> refused;
    uint64_t recordLinesLost = 0;
    Histogram duration;
};
