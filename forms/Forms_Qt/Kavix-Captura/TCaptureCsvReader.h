// Reads back the CSV files the capture tool writes: one reading per line, no header, the captures
// of a file appended one after another, each numbered from reading 0 and timed from 0 ms. The file
// is read in blocks, so a file of any size costs the same memory; a line that is not a reading (cut
// by a power loss, damaged, written by another program, or longer than any reading can be) is
// counted and skipped, never fatal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line as the capture run writes it: "reading;DD/MM/YYYY HH:MM:SS;ms;mA;mV;digital 1;digital 2".
struct TCaptureCsvReading {
    static constexpr size_t kDateLen = 19;

    uint32_t Leitura = 0;
    int32_t Milissegundos = 0;
    int32_t Corrente = 0;
    uint32_t Tensao = 0;
    uint8_t Digital1 = 0;
    uint8_t Digital2 = 0;
    // Where the date text starts in the line that was parsed.
    const char* Data = nullptr;
};

// One capture of a file.
struct TCaptureCsvCapture {
    // The date and time of its first reading.
    std::string Inicio;
    uint64_t Readings = 0;
    // From its first reading to its last, by the milliseconds column.
    int64_t DurationMs = 0;
    // A capture that reads the voltage never writes 0 mV (the conversion adds 1); one that does not
    // writes 0 in every line.
    bool LerTensao = false;
    // The bytes of the file from its first reading's line to the end of its last one.
    uint64_t Begin = 0;
    uint64_t End = 0;
    // Lines between its first reading and its last that were not readings.
    uint64_t Ignoradas = 0;
};

// Told of each reading in the order of the file.
class TCaptureCsvSink {
  public:
    virtual ~TCaptureCsvSink() = default;
    // A capture begins with the reading that follows; Index counts from 0 in the file (or the range)
    // read. The capture's figures grow until its last reading.
    virtual void CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) = 0;
    // TempoMs: from the capture's first reading, summed from the milliseconds column line by line
    // (modulo 2^32, as the capture's statistics take it). Offset: where the reading's line starts.
    virtual void Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) = 0;
};

class TCaptureCsvReader {
  public:
    // More captures than this in one file is not a capture file; the read stops with an error.
    static constexpr size_t kMaxCaptures = 1000000;
    // No reading is longer; a longer line is skipped without being kept.
    static constexpr size_t kMaxLine = 256;

    // The line without its line feed (a carriage return before it is allowed). False when it is not
    // a reading.
    static bool ParseLine(const char* Begin, const char* End, TCaptureCsvReading& Out);

    // Reads the whole file (From 0, To 0) or the bytes [From, To), telling Sink (which may be null)
    // of every reading. 1 on success; otherwise Error says why in words. The captures found and the
    // lines skipped are kept below.
    int Read(const std::string& Path, TCaptureCsvSink* Sink, std::string& Error, uint64_t From = 0,
             uint64_t To = 0);

    const std::vector<TCaptureCsvCapture>& Captures() const { return captures; }
    uint64_t LinhasIgnoradas() const { return ignoradas; }
    // The first skipped line's number (from 1 in the range read), 0 when none was.
    uint64_t PrimeiraIgnorada() const { return primeiraIgnorada; }
    // Bytes the file held when it was read.
    uint64_t FileSize() const { return fileSize; }

  private:
    bool Line(const char* Begin, const char* End, uint64_t Offset);
    void Skip();

    TCaptureCsvSink* sink = nullptr;
    std::vector<TCaptureCsvCapture> captures;
    uint64_t ignoradas = 0;
    uint64_t primeiraIgnorada = 0;
    uint64_t ignoradasAntes = 0;
    uint64_t linha = 0;
    uint64_t fileSize = 0;
    uint32_t lastLeitura = 0;
    int32_t lastMs = 0;
    int64_t tempoMs = 0;
};
