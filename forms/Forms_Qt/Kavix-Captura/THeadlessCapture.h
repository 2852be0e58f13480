// The capture tool without its window, for scripts, services and tests: one capture run driven from
// the command line. It starts as the start button does, prints the status text at most once a
// second, and stops as the stop button does after the readings or the seconds asked for, on SIGINT,
// SIGTERM or SIGHUP, or when the worker ends by itself; then it prints a one-line summary and a line
// of statistics, and writes the statistics as JSON when asked to.
#pragma once

#include <pthread.h>

#include <atomic>
#include <string>

#include "TCaptureListener.h"
#include "TCaptureRun.h"
#include "TZeltoFile.h"
#include "TZeltoMutex.h"
#include "TZeltoStopwatch.h"

class THeadlessOptions;
class TCapturaConfig;
struct TZeltoAppIdentity;

// Exit codes of the headless mode.
constexpr int HEADLESS_EXIT_STOPPED = 0;
constexpr int HEADLESS_EXIT_LOST = 1;  // the port went away during the capture, or lines were not written
constexpr int HEADLESS_EXIT_USAGE = 2;
constexpr int HEADLESS_EXIT_OPEN = 3;
constexpr int HEADLESS_EXIT_NO_ACK = 4;

class THeadlessCapture : public TCaptureListener {
  public:
    explicit THeadlessCapture(const THeadlessOptions& Options);

    // The program in headless mode: command line, start-up, the capture, shutdown; the exit code.
    static int Main(int argc, char** argv, const TZeltoAppIdentity& Identity);
    // One capture with Settings, on the calling thread, which must have the wake signals blocked
    // (BlockWakeSignals) before any other thread started. The exit code.
    int Run(const TCapturaConfig& Settings);
    // SIGINT, SIGTERM, SIGHUP and the capture's own wake-up, taken by Run's wait instead of being delivered.
    static int BlockWakeSignals();

    void CaptureStarting(bool LerDigital1, float EscalaGrafico) override;
    void CaptureReading(const TCaptureReadingUpdate& Update) override;
    void CaptureWorkerEnded() override;
    void CaptureStopped() override;

  private:
    enum class End { Signal, Seconds, Readings, WorkerEnded };

    End WaitForEnd();
    void Wake();
    void PrintStatusIfDue();
    void PrintSummary() const;
    int OpenStatsFile(std::string& Error);
    static std::string MissingSettings(const TCapturaConfig& Settings);
    int WriteStatistics();
    int ExitCode(End How, int Reconhecido) const;

    const THeadlessOptions& options;
    // Looked at for every reading, so taken from the options once.
    const uint32_t readingsLimit;
    const bool quiet;
    pthread_t waiter{};
    TZeltoMutex statusMutex;
    TCaptureStatusFigures status;
    bool statusNew = false;
    TZeltoStopwatch sincePrint;
    TZeltoFile statsFile;
    std::atomic<bool> readingsDone{false};
    std::atomic<bool> workerEnded{false};
    // Last, so that it ends first: its worker reports to the members above.
    TCaptureRun run{this};
};
