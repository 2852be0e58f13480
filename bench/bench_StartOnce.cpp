// Start-up to the end of a program's --once run (start-up, the usage report on its worker, shutdown
// waiting for it) with the web information service unreachable, against the same run with reports
// switched off by DO_NOT_TRACK (the reference). Goal: the same within noise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "BenchHome.h"
#include "Linux/TZeltoRegistry_Linux.h"
#include "ProgramProcess.h"
#include "TestLoopbackPort.h"

namespace {

// The service's address in the store of ZELTO_HOME, as an operator sets it.
void StoreServiceURL(const std::string& url) {
    TZeltoRegistry_Linux reg;
    TZeltoRegistryKey* key = nullptr;
    if (reg.CreateKey(ZREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto\\Kavix\\WebInfo", ZREG_KEY_READ_WRITE,
                      &key) != 0)
        return;
    reg.SetValue(key, "WEB_URL", ZREG_SZ, url.c_str(), static_cast<uint32_t>(url.size() + 1));
    reg.CloseKey(key);
}

void RunOnce(benchmark::State& state, bool reportsOff) {
    BenchHome home;
    TestLoopbackPort closed(TestLoopbackPort::Kind::Closed);
    StoreServiceURL(closed.URL());
    if (reportsOff)
        setenv("DO_NOT_TRACK", "1", 1);
    for (auto _ : state) {
        ProgramProcess program({KAVIX_CAPTURA_PATH, "--once"});
        if (program.Wait() != 0)
            state.SkipWithError("--once did not end with 0");
    }
    unsetenv("DO_NOT_TRACK");
}

void BM_StartOnce_ServiceUnreachable(benchmark::State& state) {
    RunOnce(state, false);
}
void BM_StartOnce_ReportsOff(benchmark::State& state) {
    RunOnce(state, true);
}

}  // namespace

// The machine's load moves single runs a lot: many runs, and the median of three repetitions.
BENCHMARK(BM_StartOnce_ServiceUnreachable)
    ->Iterations(20)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartOnce_ReportsOff)
    ->Iterations(20)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
