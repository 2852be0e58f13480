// Log messages per second into a file output, against spdlog's basic file sink in the same run.
// Both flush every message; the ratio of the two items_per_second figures is the result.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "TZeltoDebug.h"

namespace {

// The process id in the name keeps two benchmark processes running at once from writing to the
// same file; both benchmarks remove their file at the end.
std::string BenchPath(const char* name) {
    return "/tmp/zelto_bench_" + std::to_string(getpid()) + "_" + name;
}

void BM_LogFileZelto(benchmark::State& state) {
    const std::string path = BenchPath("zelto.log");
    // A fresh global logger with a single file output, set to flush each message like the spdlog
    // side, so the two figures compare the same work.
    g_Debug = new TZeltoDebug;
    TDebugSetup setup{};
    setup.TypeOut = DBG_OUT_FILE;
    setup.HeadInfo = 5;
    setup.Level = 0xF000010F;
    setup.Flush = 1;
    std::snprintf(setup.FilePath, sizeof(setup.FilePath), "%s", path.c_str());
    g_Debug->Config_Add(&setup);
    // Three header lines are written before the timed loop, so that output is not counted.
    for (int depth = 0; depth < 3; depth++)
        showDEBUG(DBG_HEAD_MAIN, __FILE__, "Bench", __LINE__, "<%s>\n", "Bench");
    int i = 0;
    for (auto _ : state) {
        showDEBUG(DBG_ERROR, __FILE__, "TBench::Run", __LINE__,
                  "Falha na leitura do registro Value=[%d] Name=[%s]\n", i++, "LOG_Enabled");
    }
    state.SetItemsProcessed(state.iterations());
    // Deleting and clearing the global leaves no dangling logger for later benchmarks in the same
    // process.
    delete g_Debug;
    g_Debug = nullptr;
    std::remove(path.c_str());
}
BENCHMARK(BM_LogFileZelto);

void BM_LogFileSpdlogReference(benchmark::State& state) {
    const std::string path = BenchPath("spdlog.log");
    auto logger = spdlog::basic_logger_mt("bench", path, true);
    logger->set_pattern("[%Y%m%d_%H%M%S.%e][%L]:      %v");
    // Flushing from trace level up flushes every message.
    logger->flush_on(spdlog::level::trace);
    int i = 0;
    for (auto _ : state)
        logger->error("Falha na leitura do registro Value=[{}] Name=[{}]", i++, "LOG_Enabled");
    state.SetItemsProcessed(state.iterations());
    // Drop removes the name from spdlog's registry; without it another call here would fail to
    // create a second logger named "bench".
    spdlog::drop("bench");
    std::remove(path.c_str());
}
BENCHMARK(BM_LogFileSpdlogReference);

}  // namespace
