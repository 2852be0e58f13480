// The lowest and highest current, voltage and digital levels of a run of readings.
#pragma once

#include <algorithm>
#include <cstdint>

#include "TCaptureCsvReader.h"

// Starts empty: every minimum sits at its type's top and every maximum at its bottom, so the first
// Merge or Add takes the other side's values unchanged.
struct TCaptureExtremes {
    int32_t MinCorrente = INT32_MAX;
    int32_t MaxCorrente = INT32_MIN;
    uint32_t MinTensao = UINT32_MAX;
    uint32_t MaxTensao = 0;
    uint8_t MinDigital1 = UINT8_MAX;
    uint8_t MaxDigital1 = 0;
    uint8_t MinDigital2 = UINT8_MAX;
    uint8_t MaxDigital2 = 0;

    // An empty run is one nothing was added to, since after any Add MinCorrente is at most
    // MaxCorrente; only the current pair is checked.
    bool Empty() const { return MinCorrente > MaxCorrente; }

    void Add(const TCaptureCsvReading& R) {
        // A reading is a run of one: each minimum and maximum holds the same value, so Add is a
        // Merge.
        Merge({R.Corrente, R.Corrente, R.Tensao, R.Tensao, R.Digital1, R.Digital1, R.Digital2, R.Digital2});
    }

    void Merge(const TCaptureExtremes& O) {
        MinCorrente = std::min(MinCorrente, O.MinCorrente);
        MaxCorrente = std::max(MaxCorrente, O.MaxCorrente);
        MinTensao = std::min(MinTensao, O.MinTensao);
        MaxTensao = std::max(MaxTensao, O.MaxTensao);
        MinDigital1 = std::min(MinDigital1, O.MinDigital1);
        MaxDigital1 = std::max(MaxDigital1, O.MaxDigital1);
        MinDigital2 = std::min(MinDigital2, O.MinDigital2);
        MaxDigital2 = std::max(MaxDigital2, O.MaxDigital2);
    }

    // The defaulted comparison checks all eight fields.
    bool operator==(const TCaptureExtremes&) const = default;
};
