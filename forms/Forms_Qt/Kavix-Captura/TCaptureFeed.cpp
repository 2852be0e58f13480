/*
 * Hands readings from a worker thread to the window thread through one batch guarded by a mutex.
 * Push appends to it, dropping the oldest point beyond keep, and overwrites the axis, count and
 * status with the newest values. Take swaps the batch out whole and clears woken, so the next Push
 * asks for a wake again.
 */
#include "TCaptureFeed.h"

#include <utility>

bool TCaptureFeed::Push(const TCaptureReadingUpdate& Update) {
    TCaptureFeedPoint point;
    point.Label = Update.Label;
    point.Corrente = Update.Corrente;
    point.LerTensao = Update.LerTensao;
    point.Tensao = Update.Tensao;
    point.LerDigital1 = Update.LerDigital1;
    point.Digital1 = Update.Digital1;
    point.Digital2 = Update.Digital2;

    std::lock_guard<std::mutex> lock(mutex);
    // keep is at least 1, so with keep 1 each Push replaces the single point waiting.
    if (pending.Points.size() >= keep) {
        pending.Points.pop_front();
        pending.Dropped++;
    }
    pending.Points.push_back(point);
    pending.AxisMin = Update.AxisMin;
    pending.AxisMax = Update.AxisMax;
    pending.ContLeituras = Update.ContLeituras;
    pending.Status = Update.Status;
    // Only the first Push after a Take returns true; later ones find woken set until the window
    // takes.
    const bool wake = !woken;
    woken = true;
    return wake;
}

bool TCaptureFeed::Take(TCaptureFeedBatch& Out) {
    // Out is cleared before the lock, so when nothing waits the caller gets an empty batch, not
    // its old points.
    Out.Points.clear();
    Out.Dropped = 0;
    std::lock_guard<std::mutex> lock(mutex);
    woken = false;
    if (pending.Empty())
        return false;
    // Swapping keeps both buffers' storage: at full speed no frame allocates.
    std::swap(Out, pending);
    return true;
}

void TCaptureFeed::Reset(size_t Keep) {
    std::lock_guard<std::mutex> lock(mutex);
    pending = TCaptureFeedBatch();
    keep = Keep == 0 ? 1 : Keep;
    woken = false;
}
