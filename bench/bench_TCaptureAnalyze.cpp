// A saved capture analysed: Kavix-Captura --analyze over a file of ten million readings (goal: five
// times a plain Python script doing the same sums with the csv module, bench/plain_analyze.py, in the
// same run); and the min/max index's frame (the columns of a view of 700 pixels) at ten million
// readings against ten thousand (goal: within 1.5 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "BenchSavedCapture.h"
#include "ProgramProcess.h"
#include "TCaptureIndex.h"

namespace {

constexpr int64_t kBigFile = 10000000;
constexpr int64_t kSmallFile = 10000;
constexpr int kColumns = 700;

void TimeProgram(benchmark::State& State, const std::vector<std::string>& Args) {
    const std::string& path = BenchSavedCapture(State.range(0));
    for (auto _ : State) {
        std::vector<std::string> argv = Args;
        argv.push_back(path);
        const auto started = std::chrono::steady_clock::now();
        ProgramProcess program(argv);
        const int code = program.Wait();
        State.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (code != 0) {
            State.SkipWithError("the analysis failed");
            return;
        }
    }
    State.counters["readings_per_s"] = benchmark::Counter(static_cast<double>(State.range(0)),
                                                          benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Analyze_Program(benchmark::State& state) {
    TimeProgram(state, {KAVIX_CAPTURA_PATH, "--analyze"});
}
BENCHMARK(BM_Analyze_Program)->Arg(kBigFile)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Analyze_PlainScriptReference(benchmark::State& state) {
    TimeProgram(state, {"/usr/bin/python3", PLAIN_ANALYZE_SCRIPT});
}
BENCHMARK(BM_Analyze_PlainScriptReference)
    ->Arg(kBigFile)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The index of a file of Readings readings.
const TCaptureIndex& Index(int64_t Readings) {
    static std::map<int64_t, TCaptureIndex> made;
    auto found = made.find(Readings);
    if (found != made.end())
        return found->second;
    TCaptureIndex& index = made[Readings];
    TCaptureCsvReader reader;
    std::string error;
    reader.Read(BenchSavedCapture(Readings), &index, error);
    index.Finish(reader.Captures().back().End);
    return index;
}

// One frame's columns for a view of 1 / Zoom of the capture, panned across it frame by frame.
void IndexFrames(benchmark::State& State, int64_t Readings) {
    const TCaptureIndex& index = Index(Readings);
    const int64_t duration = index.DurationMs();
    const int64_t span = duration / State.range(0);
    std::vector<TCaptureExtremes> columns;
    int64_t from = 0;
    for (auto _ : State) {
        index.Columns(from, from + span, kColumns, columns);
        benchmark::DoNotOptimize(columns.data());
        from = (from + span / 10) % std::max<int64_t>(duration - span, 1);
    }
    State.counters["index_bytes"] = static_cast<double>(index.MemoryBytes());
}

// Zoom 1 is the whole capture; at ten thousand readings, zoom 1 and 10 are as wide as the index
// draws (narrower views draw the readings themselves).
void BM_CaptureIndex_Frame10M(benchmark::State& state) {
    IndexFrames(state, kBigFile);
}
BENCHMARK(BM_CaptureIndex_Frame10M)->Arg(1)->Arg(10);

void BM_CaptureIndex_Frame10KReference(benchmark::State& state) {
    IndexFrames(state, kSmallFile);
}
BENCHMARK(BM_CaptureIndex_Frame10KReference)->Arg(1)->Arg(10);

}  // namespace
