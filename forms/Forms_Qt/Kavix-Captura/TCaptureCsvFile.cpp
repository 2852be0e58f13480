#include "TCaptureCsvFile.h"

#include <cerrno>
#include <cstdio>

#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// A line waits at most this long in the process before the system has it.
constexpr uint64_t kWriteMs = 100;
constexpr uint64_t kSyncMs = 1000;
// Past this many bytes the lines go out at once, so that a fast device cannot make the buffer grow
// without bound.
constexpr size_t kPendingMax = 64 * 1024;
// A disk that stays full fails at every write-out; the log hears of it at most this often.
constexpr uint64_t kFailureLogMs = 1000;

}  // namespace

TCaptureCsvFile::~TCaptureCsvFile() {
    Close();
}

int TCaptureCsvFile::Open(const char* Path) {
    Close();
    path = Path != nullptr ? Path : "";
    pending.clear();
    pendingLines = 0;
    gravadas = 0;
    perdidas = 0;
    unsynced = false;
    if (file.Open(Path, "ab") == 0) {
        file.Close();
        return 0;
    }
    // The lines are collected here; the stream passes each write-out straight to the system, so a
    // failure is seen at once and belongs to known lines.
    std::setvbuf(file.File, nullptr, _IONBF, 0);
    const int64_t size = file.GetSize();
    goodSize = size > 0 ? size : 0;
    sinceSync.Start();
    sinceFailureLog.SetStartTick(0);
    return 1;
}

void TCaptureCsvFile::AddLine(const char* Line, uint32_t Len) {
    if (pendingLines == 0)
        sincePending.Start();
    pending.append(Line, Len);
    pendingLines++;
    if (pending.size() >= kPendingMax) {
        ZELTO_FRAME(trace, "TCaptureCsvFile::AddLine");
        trace.Run([&] { WritePending(trace); });
    }
}

void TCaptureCsvFile::WriteOutIfDue() {
    const bool write = pendingLines != 0 && sincePending.IsElapsedMs(kWriteMs) != 0;
    const bool sync = sinceSync.IsElapsedMs(kSyncMs) != 0;
    if (!write && !sync)
        return;
    ZELTO_FRAME(trace, "TCaptureCsvFile::WriteOutIfDue");
    trace.Run([&] {
        if (sync) {
            WriteOut(trace);
        } else {
            WritePending(trace);
        }
    });
}

void TCaptureCsvFile::WriteLines() {
    if (pendingLines == 0)
        return;
    ZELTO_FRAME(trace, "TCaptureCsvFile::WriteLines");
    trace.Run([&] { WritePending(trace); });
}

int TCaptureCsvFile::Close() {
    if (IsOpen() == 0)
        return 1;
    ZELTO_FRAME(trace, "TCaptureCsvFile::Close");
    trace.Run([&] { WriteOut(trace); });
    file.Close();
    return LinhasPerdidas() == 0 ? 1 : 0;
}

void TCaptureCsvFile::WriteOut(const TZeltoTrace& Trace) {
    sinceSync.Start();
    WritePending(Trace);
    if (!unsynced)
        return;
    unsynced = false;
    if (file.Sync() == 0)
        LogFailure(Trace, "Falha ao sincronizar o arquivo de saida");
}

void TCaptureCsvFile::WritePending(const TZeltoTrace& Trace) {
    if (pendingLines == 0 || IsOpen() == 0)
        return;
    if (file.Write(pending.data(), static_cast<uint32_t>(pending.size())) == 1) {
        goodSize += static_cast<int64_t>(pending.size());
        gravadas += pendingLines;
        unsynced = true;
    } else {
        const int error = errno;
        // A line cut in two would join the next one that gets through.
        file.Truncate(goodSize);
        std::clearerr(file.File);
        perdidas += pendingLines;
        errno = error;
        LogFailure(Trace, "Falha ao gravar o arquivo de saida");
    }
    pending.clear();
    pendingLines = 0;
}

void TCaptureCsvFile::LogFailure(const TZeltoTrace& Trace, const char* What) {
    if (sinceFailureLog.IsElapsedMs(kFailureLogMs) == 0)
        return;
    sinceFailureLog.Start();
    ZELTO_LOG(Trace, DBG_ERROR, "%s, fileName=[%s] linhasPerdidas=[%llu] GetLastErrorMessage=[%s]\n", What,
              path.c_str(), static_cast<unsigned long long>(LinhasPerdidas()), ZTRP.GetLastErrorMessage());
}
