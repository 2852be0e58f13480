// The capture's CSV output. The file is opened for appending and never gets a header line. Lines
// are collected and handed to the system whenever the port falls quiet and at most 100 ms after
// they came, so that a process killed or crashed loses at most the last 100 ms; once a second (and
// when the file closes) what was written is put on disk, so that a power loss costs at most the
// last second. Lines that cannot be written (a full disk, a failing device) are counted, logged and
// dropped, and the file is cut back to its last whole line; the next write tries again with the
// lines that came since.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "TZeltoFile.h"
#include "TZeltoStopwatch.h"

class TZeltoTrace;

class TCaptureCsvFile {
  public:
    TCaptureCsvFile() = default;
    ~TCaptureCsvFile();
    TCaptureCsvFile(const TCaptureCsvFile&) = delete;
    TCaptureCsvFile& operator=(const TCaptureCsvFile&) = delete;

    // Opens Path for appending and clears the counts. 1 on success.
    int Open(const char* Path);
    int IsOpen() const { return file.File != nullptr ? 1 : 0; }
    // One whole line, its line feed included.
    void AddLine(const char* Line, uint32_t Len);
    // Writes the lines that have waited 100 ms, and puts the file on disk when a second has passed
    // since the last time.
    void WriteOutIfDue();
    // Writes the waiting lines now (the port has nothing more to read for the moment).
    void WriteLines();
    // Writes out what waits and closes; 1 when nothing of the file's lines was lost.
    int Close();

    uint64_t LinhasGravadas() const { return gravadas.load(std::memory_order_relaxed); }
    uint64_t LinhasPerdidas() const { return perdidas.load(std::memory_order_relaxed); }

  private:
    void WriteOut(const TZeltoTrace& Trace);
    void WritePending(const TZeltoTrace& Trace);
    void LogFailure(const TZeltoTrace& Trace, const char* What);

    TZeltoFile file;
    std::string path;
    std::string pending;
    uint64_t pendingLines = 0;
    // The file's size up to its last line known to be whole.
    int64_t goodSize = 0;
    bool unsynced = false;
    // Since the oldest waiting line came, and since the file was last put on disk.
    TZeltoStopwatch sincePending;
    TZeltoStopwatch sinceSync;
    TZeltoStopwatch sinceFailureLog;
    std::atomic<uint64_t> gravadas{0};
    std::atomic<uint64_t> perdidas{0};
};
