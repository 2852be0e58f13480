// The capture statistics kept reading by reading, against the plain way of getting the same figures:
// keep every reading and go over them twice at the end (mean, then squared distances and the
// trapezoids). "bytes_held" is what each way keeps for the capture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "TCaptureStats.h"

namespace {

// Three 4-byte fields, so the reference keeps 12 bytes per reading.
struct Reading {
    int32_t ms;
    int32_t corrente;
    uint32_t tensao;
};

// Derived from the index alone, so both benchmarks see the same sequence: readings are 2 ms apart,
// the hash's top 10 bits add 0 to 1023 to a corrente of 2000, and its top 7 bits add 0 to 127 to a
// tensao of 4900.
Reading MakeReading(uint32_t i) {
    const uint32_t hash = i * 2654435761u;
    return Reading{static_cast<int32_t>(i * 2), 2000 + static_cast<int32_t>(hash >> 22), 4900 + (hash >> 25)};
}

void BM_CaptureStats_Add(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // A fresh object each iteration, so every iteration accumulates the full count from empty.
        TCaptureStats stats;
        stats.Clear(true);
        for (uint32_t i = 0; i < count; i++) {
            const Reading r = MakeReading(i);
            stats.Add(r.ms, r.corrente, r.tensao);
        }
        benchmark::DoNotOptimize(stats.Corrente().Deviation() + stats.EnergyMWh());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    // Constant whatever the count, since the running statistics keep no readings.
    state.counters["bytes_held"] = static_cast<double>(sizeof(TCaptureStats));
}

void BM_CaptureStats_TwoPassReference(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    size_t held = 0;
    for (auto _ : state) {
        // Built inside the loop, so the reference pays for storing and growing the vector as well
        // as for the two passes.
        std::vector<Reading> readings;
        for (uint32_t i = 0; i < count; i++)
            readings.push_back(MakeReading(i));
        double sum = 0;
        int32_t min = INT32_MAX;
        int32_t max = INT32_MIN;
        for (const Reading& r : readings) {
            sum += r.corrente;
            min = std::min(min, r.corrente);
            max = std::max(max, r.corrente);
        }
        const double mean = sum / count;
        double squares = 0;
        double charge = 0;
        double energy = 0;
        for (size_t i = 0; i < readings.size(); i++) {
            squares += (readings[i].corrente - mean) * (readings[i].corrente - mean);
            // Index 0 adds only its squared distance; the trapezoids need a predecessor.
            if (i == 0)
                continue;
            const double dt = readings[i].ms - readings[i - 1].ms;
            // Trapezoid between neighbours: a corrente of 2000 then 2010 over dt 2 ms adds
            // (2000+2010)/2*2 = 4010.
            charge += (readings[i - 1].corrente + readings[i].corrente) / 2.0 * dt;
            // Both ends' products are formed in double before averaging.
            energy += (static_cast<double>(readings[i - 1].corrente) * readings[i - 1].tensao +
                       static_cast<double>(readings[i].corrente) * readings[i].tensao) /
                      2.0 * dt;
        }
        benchmark::DoNotOptimize(std::sqrt(squares / count) + charge + energy + min + max);
        // Capacity rather than size, since growth can leave slack; for 1<<22 readings this is at
        // least 50,331,648 bytes.
        held = readings.capacity() * sizeof(Reading);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.counters["bytes_held"] = static_cast<double>(held);
}

}  // namespace

BENCHMARK(BM_CaptureStats_Add)->Arg(1 << 16)->Arg(1 << 22);
BENCHMARK(BM_CaptureStats_TwoPassReference)->Arg(1 << 16)->Arg(1 << 22);
