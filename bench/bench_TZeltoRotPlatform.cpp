// The machine facts are read on every usage and exception report: the cached answer against asking
// the system each time; and the cost of looking for the version note in a program (this one has
// none, so every note section is walked).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "TZeltoRotPadroes.h"

namespace {

void BM_HostName_Cached(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ZTRP.myPC_HostName());
}
BENCHMARK(BM_HostName_Cached);

void BM_gethostname(benchmark::State& state) {
    char name[256];
    for (auto _ : state) {
        gethostname(name, sizeof(name) - 1);
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_gethostname);

void BM_GetAppVersion_OwnFile(benchmark::State& state) {
    const char* self = ZTRP.myAPP_InstanceFileName(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZTRP.GetAppVersion_FileName(self));
}
BENCHMARK(BM_GetAppVersion_OwnFile);

}  // namespace
