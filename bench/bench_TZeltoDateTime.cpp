// The calendar conversion runs on every log line: compare it with the C library's gmtime_r.
#include <benchmark/benchmark.h>

#include <ctime>

#include "TZeltoDateTime.h"

namespace {

constexpr uint64_t kStartMs = 1709802303000ull;
constexpr uint64_t kStepMs = 86400000ull + 3661007ull;  // a day, an hour, a minute, a second and 7 ms

void BM_SetDateTime_MS(benchmark::State& state) {
    TZeltoDateTime dt;
    uint64_t ms = kStartMs;
    for (auto _ : state) {
        dt.SetDateTime_MS(ms);
        benchmark::DoNotOptimize(dt);
        ms = (ms + kStepMs) % 4000000000000ull;
    }
}
BENCHMARK(BM_SetDateTime_MS);

void BM_gmtime_r(benchmark::State& state) {
    std::tm tm{};
    uint64_t ms = kStartMs;
    for (auto _ : state) {
        const time_t t = static_cast<time_t>(ms / 1000);
        gmtime_r(&t, &tm);
        benchmark::DoNotOptimize(tm);
        ms = (ms + kStepMs) % 4000000000000ull;
    }
}
BENCHMARK(BM_gmtime_r);

}  // namespace
