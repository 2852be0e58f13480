// Reading the simulated sensor device through ReadPacketScape: packets per second with the
// simulator sending as fast as it is read (goal: 100,000 per second, against the 115200-baud line
// the real device sits on), and the processor time spent while a read waits for a packet that never
// comes (goal: under 1 % of a core).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "BenchCpuTime.h"
#include "SensorSimProcess.h"
#include "TZeltoSerial.h"
#include "TestPty.h"

namespace {

constexpr double kGoalPacketsPerSecond = 100000.0;
// A reading record is 11 bytes between STX and ETX, a few of them escaped: about 14 bytes on the
// wire, 10 bits each at 115200 baud.
constexpr double kLinePacketsPerSecond = 115200.0 / 10.0 / 14.0;
constexpr int kIdleWaitSeconds = 3;

void BM_Serial_PacketsFromSimulator(benchmark::State& state) {
    SensorSimProcess sim({"--fast"});
    TZeltoSerial port;
    if (sim.Path.empty() || port.Open(sim.Path.c_str(), 115200, 0, 1) == 0) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    const std::string start = SensorSimProcess::Command(0);
    port.Write(start.data(), static_cast<int>(start.size()));
    char packet[30];
    int len = sizeof(packet);
    port.ReadPacketScape(packet, &len, 1, 0);  // the acknowledgement
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        len = sizeof(packet);
        if (port.ReadPacketScape(packet, &len, 1, 0) == 0 || len != 11) {
            state.SkipWithError("a reading went missing");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double perSecond = static_cast<double>(state.iterations()) / seconds;
    state.counters["packets_per_s"] = perSecond;
    // Above 1: faster than the goal, and than the real line.
    state.counters["x_goal"] = perSecond / kGoalPacketsPerSecond;
    state.counters["x_line_rate"] = perSecond / kLinePacketsPerSecond;
    port.Close();
    sim.Wait();
}
BENCHMARK(BM_Serial_PacketsFromSimulator)->UseRealTime();

void BM_Serial_IdleWaitCpu(benchmark::State& state) {
    TestPty pty;
    TZeltoSerial port;
    if (port.Open(pty.Path.c_str(), 115200, 0, 1) == 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
        const auto wallBefore = std::chrono::steady_clock::now();
        char packet[30];
        int len = sizeof(packet);
        port.ReadPacketScape(packet, &len, kIdleWaitSeconds, 0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        cpu += CpuSeconds(RUSAGE_THREAD) - cpuBefore;
    }
    state.counters["cpu_per_wall"] = cpu / wall;
    state.counters["cpu_s_per_10s_wait"] = 10.0 * cpu / wall;
    // Above 1: better than the goal of 1 % of a core.
    state.counters["x_goal"] = cpu > 0 ? 0.01 / (cpu / wall) : 1e9;
}
BENCHMARK(BM_Serial_IdleWaitCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
