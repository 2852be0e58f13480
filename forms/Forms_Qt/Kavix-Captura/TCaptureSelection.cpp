/*
 * Keeps one capture's statistics restricted to a time window: CaptureBegins decides per capture
 * whether it is taken and clears the figures, then Reading counts only lines inside the window and
 * notes the first and last kept times. With a capture of -1 each new capture starts over, so the
 * last one remains at the end.
 */
#include "TCaptureSelection.h"

TCaptureSelection::TCaptureSelection(int64_t Capture, int64_t FromMs, int64_t ToMs)
    : capture(Capture), fromMs(FromMs), toMs(ToMs) {}

void TCaptureSelection::Reset(bool LerTensao, int64_t FromMs, int64_t ToMs) {
    fromMs = FromMs;
    toMs = ToMs;
    // A reset from the window takes readings at once, without waiting for a CaptureBegins.
    taking = true;
    stats.Clear(LerTensao);
    startMs = 0;
    endMs = 0;
}

bool TCaptureSelection::Wanted(size_t Index) const {
    // The last capture is not known until the file ends: every capture is taken, each replacing the
    // one before.
    return capture < 0 || static_cast<int64_t>(Index) == capture;
}

void TCaptureSelection::CaptureBegins(size_t Index, const TCaptureCsvCapture& Capture) {
    taking = Wanted(Index);
    if (taking)
        Reset(Capture.LerTensao, fromMs, toMs);
}

void TCaptureSelection::Reading(int64_t TempoMs, const TCaptureCsvReading& Reading, uint64_t Offset) {
    (void)Offset;
    // Both bounds are inclusive, so a reading at exactly toMs still counts.
    if (!taking || TempoMs < fromMs || TempoMs > toMs)
        return;
    if (stats.Readings() == 0)
        startMs = TempoMs;
    endMs = TempoMs;
    stats.Add(Reading.Milissegundos, Reading.Corrente, Reading.Tensao);
}

std::string TCaptureSelection::Text() const {
    return "Trecho de '" + std::to_string(startMs) + "' ms a '" + std::to_string(endMs) +
           "' ms - Leituras '" + std::to_string(stats.Readings()) + "'\n" + stats.Text();
}
