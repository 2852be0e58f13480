/*
 * Opens a saved capture file for review and answers later questions by reading parts of the file
 * again through small sinks that pass readings on. Open reads the whole file once and feeds both
 * the index of the last capture and its whole-stretch statistics through Both, so one pass yields
 * both. Show does the same over one capture's byte range. Select, Points and ExportCsv map a
 * stretch or a block run to a byte range through the index, and Shifted restores each reading's
 * time in the capture. The shown capture is kept as current, index and whole, and each successful
 * Open or Show sets all three together.
 */
#include "TCaptureReview.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "TZeltoFile.h"

namespace {

// Tells each reader of a capture's readings in turn.
class Both : public TCaptureCsvSink {
  public:
    // Holds only references, so both sinks must outlive it; each call reaches First before Second.
    Both(TCaptureCsvSink& First, TCaptureCsvSink& Second) : first(First), second(Second) {}
    void CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) override {
        first.CaptureBegins(Index, Capture);
        second.CaptureBegins(Index, Capture);
    }
    void Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) override {
        first.Reading(TempoMs, Reading, Offset);
        second.Reading(TempoMs, Reading, Offset);
    }

  private:
    TCaptureCsvSink& first;
    TCaptureCsvSink& second;
};

// The readings of a run of blocks, read from the first block's line on: their times go on from the
// first block's time in the capture. Only the first capture of what is read belongs to the run.
class Shifted : public TCaptureCsvSink {
  public:
    Shifted(TCaptureCsvSink& Target, int64_t BaseMs) : target(Target), baseMs(BaseMs) {}
    void CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) override {
        // Whatever the reader numbers it, the capture taken reaches the target as capture 0.
        taking = Index == 0;
        if (taking)
            target.CaptureBegins(0, Capture);
    }
    void Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) override {
        if (taking)
            target.Reading(baseMs + TempoMs, Reading, Offset);
    }

  private:
    TCaptureCsvSink& target;
    int64_t baseMs;
    bool taking = false;
};

class PointList : public TCaptureCsvSink {
  public:
    explicit PointList(std::vector<TCaptureReviewPoint>& Out) : out(Out) {}
    void CaptureBegins(size_t, const TCaptureCsvCapture&) override {}
    void Reading(int64_t TempoMs, const TCaptureCsvReading& R, uint64_t) override {
        // Fills the point's fields in declaration order: time, current, voltage, then the two
        // inputs.
        out.push_back({TempoMs, R.Corrente, R.Tensao, R.Digital1, R.Digital2});
    }

  private:
    std::vector<TCaptureReviewPoint>& out;
};

// The lines of a stretch, renumbered from reading 0 and 0 ms, in the capture run's own format.
class LineWriter : public TCaptureCsvSink {
  public:
    LineWriter(int64_t FromMs, int64_t ToMs, TZeltoFile& Out) : fromMs(FromMs), toMs(ToMs), out(Out) {}
    // False once a write failed.
    bool Flush() {
        // The size fits in uint32_t because Reading flushes once the text reaches kFlushBytes, so
        // it never holds much more than 1 MiB. A zero from Write counts as a failure, and failed
        // stays set, so every later Flush also returns false.
        if (!text.empty() && out.Write(text.data(), static_cast<uint32_t>(text.size())) == 0)
            failed = true;
        text.clear();
        return !failed;
    }
    void CaptureBegins(size_t, const TCaptureCsvCapture&) override {}
    void Reading(int64_t TempoMs, const TCaptureCsvReading& R, uint64_t) override {
        // ReadStretch reads whole blocks, so the first and last blocks may hold readings outside
        // [fromMs, toMs]; those are skipped here.
        if (TempoMs < fromMs || TempoMs > toMs)
            return;
        // The first kept reading sets the time origin. With fromMs 1000 and the first kept reading
        // at 1003, its line gets 0 and a reading at 1010 gets 7.
        if (count == 0)
            startMs = TempoMs;
        Number(static_cast<int64_t>(count++), ';');
        // The date is copied as kDateLen raw bytes, without being parsed.
        text.append(R.Data, TCaptureCsvReading::kDateLen);
        text.push_back(';');
        Number(TempoMs - startMs, ';');
        Number(R.Corrente, ';');
        Number(R.Tensao, ';');
        Number(R.Digital1, ';');
        Number(R.Digital2, '\n');
        if (text.size() >= kFlushBytes)
            Flush();
    }

  private:
    void Number(int64_t Value, char After) {
        char digits[24];
        // 24 characters hold any int64_t in decimal, since that takes at most 20 with the sign, so
        // to_chars cannot run out of room and ptr marks the end of the digits.
        text.append(digits, std::to_chars(digits, digits + sizeof(digits), Value).ptr);
        text.push_back(After);
    }

    static constexpr size_t kFlushBytes = 1 << 20;
    int64_t fromMs;
    int64_t toMs;
    TZeltoFile& out;
    std::string text;
    int64_t startMs = 0;
    uint64_t count = 0;
    bool failed = false;
};

}  // namespace

// -1 asks both the index and the statistics for the last capture in the file.
int TCaptureReview::Open(const std::string& Path, std::string& Error) {
    TCaptureIndex last(-1);
    TCaptureSelection all(-1, 0, TCaptureSelection::kAll);
    Both sink(last, all);
    TCaptureCsvReader reader;
    if (reader.Read(Path, &sink, Error) == 0)
        return 0;
    if (reader.Captures().empty()) {
        Error = "O arquivo '" + Path + "' não tem nenhuma captura.";
        return 0;
    }
    // Members change only after a successful read, so a failed Open leaves the review that was
    // open before.
    path = Path;
    captures = reader.Captures();
    ignoradas = reader.LinhasIgnoradas();
    current = captures.size() - 1;
    // Finish needs the byte where the capture ends, since BlockEnd of the last block returns it.
    last.Finish(captures.back().End);
    index = std::move(last);
    whole = all;
    return 1;
}

int TCaptureReview::Show(size_t Capture, std::string& Error) {
    if (Capture >= captures.size()) {
        Error = "Captura inexistente.";
        return 0;
    }
    // The byte range holds only this capture, so inside it the capture is number 0. Shifted with
    // base 0 passes only the first capture and leaves the times as they are.
    TCaptureIndex shown(0);
    TCaptureSelection all(0, 0, TCaptureSelection::kAll);
    Both both(shown, all);
    Shifted sink(both, 0);
    TCaptureCsvReader reader;
    if (reader.Read(path, &sink, Error, captures[Capture].Begin, captures[Capture].End) == 0)
        return 0;
    shown.Finish(captures[Capture].End);
    index = std::move(shown);
    whole = all;
    current = Capture;
    return 1;
}

int TCaptureReview::ReadBlocks(size_t First, size_t Last, TCaptureCsvSink& Sink, std::string& Error) const {
    // An empty run counts as success with nothing read, for example when BlocksIn finds no block
    // in the stretch.
    if (First >= Last)
        return 1;
    Shifted shifted(Sink, index.BlockFirstMs(First));
    TCaptureCsvReader reader;
    return reader.Read(path, &shifted, Error, index.BlockBegin(First), index.BlockEnd(Last));
}

int TCaptureReview::ReadStretch(int64_t FromMs, int64_t ToMs, TCaptureCsvSink& Sink,
                                std::string& Error) const {
    size_t first = 0, last = 0;
    index.BlocksIn(FromMs, ToMs, first, last);
    return ReadBlocks(first, last, Sink, Error);
}

int TCaptureReview::Select(int64_t FromMs, int64_t ToMs, TCaptureSelection& Out, std::string& Error) const {
    // A fresh selection bounded to the stretch, reset with whether the shown capture recorded
    // voltage, then filled by the readings of the blocks.
    Out = TCaptureSelection(0, FromMs, ToMs);
    Out.Reset(captures[current].LerTensao, FromMs, ToMs);
    return ReadStretch(FromMs, ToMs, Out, Error);
}

int TCaptureReview::Points(size_t First, size_t Last, std::vector<TCaptureReviewPoint>& Out,
                           std::string& Error) const {
    // Out is emptied first, so a read that fails partway can leave some points in it.
    Out.clear();
    PointList list(Out);
    return ReadBlocks(First, Last, list, Error);
}

int TCaptureReview::ExportCsv(int64_t FromMs, int64_t ToMs, const std::string& OutPath,
                              std::string& Error) const {
    TZeltoFile out;
    if (out.Open(OutPath.c_str(), "wb") == 0) {
        Error = "Falha ao abrir o arquivo '" + OutPath + "': " + std::strerror(errno);
        return 0;
    }
    LineWriter lines(FromMs, ToMs, out);
    if (ReadStretch(FromMs, ToMs, lines, Error) == 0)
        return 0;
    const bool written = lines.Flush() && out.Flush() != 0;
    // errno is saved before Close, which could change it, so the message names the failure of the
    // write.
    const int error = errno;
    out.Close();
    if (!written)
        Error = "Falha ao gravar o arquivo '" + OutPath + "': " + std::strerror(error);
    return written ? 1 : 0;
}
