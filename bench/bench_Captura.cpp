// The capture tool end to end. Readings per second: kavix-sensor-sim sending as fast as it is read,
// Kavix-Captura --headless --quiet writing them to a CSV file (goal: 100,000 per second); the
// references are the bare packet read of the same simulator, measured in the same run, and the
// 115200-baud line the real device sits on. Processor time: a capture at the default period of
// 500 ms, waiting between readings (goal: under 1 % of a core).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCpuTime.h"
#include "BenchHome.h"
#include "ProgramProcess.h"
#include "SensorSimProcess.h"
#include "TCapturaConfig.h"
#include "THeadlessCapture.h"
#include "THeadlessOptions.h"
#include "TZeltoSerial.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalReadingsPerSecond = 100000.0;
// A framed record is about 14 bytes, 10 bits each on the line.
constexpr double kLineReadingsPerSecond = 115200.0 / (14 * 10);
constexpr int kIdleSeconds = 5;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to read Count packets straight from a fresh simulator, or a negative value on failure.
double BareReadSeconds(int64_t count) {
    SensorSimProcess sim({"--fast", "--count", std::to_string(count)});
    TZeltoSerial port;
    if (sim.Path.empty() || port.Open(sim.Path.c_str(), 115200, 0, 1) == 0)
        return -1;
    const std::string start = SensorSimProcess::Command(0);
    const auto started = Clock::now();
    port.Write(start.data(), static_cast<int>(start.size()));
    char packet[30];
    for (int64_t i = 0; i <= count; i++) {  // the acknowledgement, then the readings
        int len = sizeof(packet);
        if (port.ReadPacketScape(packet, &len, 1, 0) == 0)
            return -1;
    }
    return SecondsSince(started);
}

void BM_Capture_HeadlessReadingsPerSecond(benchmark::State& state) {
    const int64_t count = state.range(0);
    BenchHome home;
    double captureSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        SensorSimProcess sim({"--fast", "--count", std::to_string(count)});
        const auto started = Clock::now();
        ProgramProcess captura({KAVIX_CAPTURA_PATH, "--headless", "--port", sim.Path, "--out",
                                home.path + "/capture.csv", "--readings", std::to_string(count), "--quiet"});
        const int code = captura.Wait();
        captureSeconds += SecondsSince(started);
        const double bare = BareReadSeconds(count);
        if (code != 0 || bare < 0) {
            state.SkipWithError("the capture or the bare read failed");
            return;
        }
        bareSeconds += bare;
    }
    const double readings = static_cast<double>(count) * static_cast<double>(state.iterations());
    const double perSecond = readings / captureSeconds;
    state.counters["readings_per_s"] = perSecond;
    // Above 1: faster than the goal and than the real line; the share of the bare read's speed kept.
    state.counters["x_goal"] = perSecond / kGoalReadingsPerSecond;
    state.counters["x_line_rate"] = perSecond / kLineReadingsPerSecond;
    state.counters["x_bare_read"] = perSecond / (readings / bareSeconds);
}
BENCHMARK(BM_Capture_HeadlessReadingsPerSecond)
    ->Arg(200000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The headless capture in this process, for the whole time: its worker, its waiting main thread.
void BM_Capture_IdleCpuAtDefaultPeriod(benchmark::State& state) {
    THeadlessCapture::BlockWakeSignals();
    BenchHome home;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        SensorSimProcess sim({});
        std::string seconds = std::to_string(kIdleSeconds);
        char* argv[] = {const_cast<char*>("bench"), const_cast<char*>("--headless"),
                        const_cast<char*>("--quiet"), const_cast<char*>("--seconds"), seconds.data()};
        THeadlessOptions options;
        std::string error;
        options.Parse(5, argv, error);
        TCapturaConfig settings;
        settings.Load(nullptr);  // the defaults: a reading every 500 ms
        settings.PortaSerial = sim.Path;
        settings.ArquivoOutput = home.path + "/idle.csv";
        THeadlessCapture headless(options);
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        const auto started = Clock::now();
        const int code = headless.Run(settings);
        wall += SecondsSince(started);
        cpu += CpuSeconds(RUSAGE_SELF) - cpuBefore;
        if (code != 0) {
            state.SkipWithError("the capture failed");
            return;
        }
    }
    state.counters["cpu_per_wall"] = cpu / wall;
    // Above 1: better than the goal of 1 % of a core.
    state.counters["x_goal"] = cpu > 0 ? 0.01 / (cpu / wall) : 1e9;
}
BENCHMARK(BM_Capture_IdleCpuAtDefaultPeriod)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
