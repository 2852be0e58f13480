// Building a buffer by small appends, the way the log, JSON and INI writers use it; std::string
// appending the same pieces is the reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "TZeltoMemory.h"

namespace {

constexpr uint32_t kPiece = 16;
const char kBytes[kPiece + 1] = "0123456789abcdef";

void BM_Memory_Append16(benchmark::State& state) {
    const auto total = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        TZeltoMemory m;
        for (uint32_t done = 0; done < total; done += kPiece)
            m.Add(kBytes, kPiece);
        benchmark::DoNotOptimize(m.FileData);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
}

void BM_Memory_StdStringAppend16(benchmark::State& state) {
    const auto total = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (uint32_t done = 0; done < total; done += kPiece)
            s.append(kBytes, kPiece);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
}

}  // namespace

BENCHMARK(BM_Memory_Append16)->Arg(1 << 20)->Arg(8 << 20);
BENCHMARK(BM_Memory_StdStringAppend16)->Arg(1 << 20)->Arg(8 << 20);
