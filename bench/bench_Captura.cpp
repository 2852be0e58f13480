// The capture tool end to end. Readings per second: kavix-sensor-sim --fast sending as fast as it is
// read, Kavix-Captura --headless --quiet writing them to a CSV file (goal: 1,000,000 per second, and
// 5 times the reference); the reference is a plain script doing the same job on the same simulator in
// the same run (bench/plain_capture.py), and the 115200-baud line the real device sits on is shown
// too. The simulator alone must send at least 2,000,000 readings per second. Processor time: a
// capture at the default period of 500 ms, waiting between readings (goal: under 1 % of a core).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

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

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalReadingsPerSecond = 1000000.0;
constexpr double kGoalSimReadingsPerSecond = 2000000.0;
// A framed record is about 14 bytes, 10 bits each on the line.
constexpr double kLineReadingsPerSecond = 115200.0 / (14 * 10);
// Readings of one end-to-end capture: enough that starting the program is a small part of it.
constexpr int64_t kEndToEndReadings = 1000000;
constexpr int kIdleSeconds = 5;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void SetRate(benchmark::State& State, int64_t Count, double Seconds, double Goal) {
    const double perSecond = static_cast<double>(Count) * static_cast<double>(State.iterations()) / Seconds;
    State.counters["readings_per_s"] = perSecond;
    // Above 1: faster than the goal.
    State.counters["x_goal"] = perSecond / Goal;
}

// Captures of Count readings from a fresh fast simulator by the program that Args start (the port,
// the output file and the count are added), each iteration timed from the program's start to its end.
// The program's own processor time is counted too: on a busy machine it varies less than the wall
// time of two processes that take turns.
void TimeCapture(benchmark::State& State, const std::vector<std::string>& Args, int64_t Count) {
    BenchHome home;
    double seconds = 0;
    double cpu = 0;
    for (auto _ : State) {
        SensorSimProcess sim({"--fast", "--count", std::to_string(Count)});
        std::vector<std::string> args = Args;
        args.insert(args.end(), {"--port", sim.Path, "--out", home.path + "/capture.csv", "--readings",
                                 std::to_string(Count)});
        const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
        const auto started = Clock::now();
        ProgramProcess captura(args);
        const int code = captura.Wait();
        const double took = SecondsSince(started);
        cpu += CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        State.SetIterationTime(took);
        seconds += took;
        if (code != 0) {
            State.SkipWithError("the capture failed");
            return;
        }
    }
    SetRate(State, Count, seconds, kGoalReadingsPerSecond);
    State.counters["readings_per_cpu_s"] =
        static_cast<double>(Count) * static_cast<double>(State.iterations()) / cpu;
    State.counters["x_line_rate"] = State.counters["readings_per_s"] / kLineReadingsPerSecond;
}

void BM_Capture_Headless(benchmark::State& state) {
    TimeCapture(state, {KAVIX_CAPTURA_PATH, "--headless", "--quiet"}, state.range(0));
}
BENCHMARK(BM_Capture_Headless)
    ->Arg(kEndToEndReadings)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same job done by a plain script, on the same simulator.
void BM_Capture_PlainScriptReference(benchmark::State& state) {
    TimeCapture(state, {"/usr/bin/python3", PLAIN_CAPTURE_SCRIPT}, state.range(0));
}
BENCHMARK(BM_Capture_PlainScriptReference)
    ->Arg(kEndToEndReadings)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The port's slave side opened raw, as a reader of the simulator sees it.
int OpenRaw(const std::string& Path) {
    const int fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

// Counts the packets in a stream of framed bytes, however the stream is cut into blocks.
class PacketCounter {
  public:
    void Take(const uint8_t* Bytes, size_t Len) {
        for (size_t i = 0; i < Len; i++) {
            if (escape) {
                escape = false;
            } else if (Bytes[i] == 0x1B) {
                escape = true;
            } else if (Bytes[i] == 0x03) {
                Packets++;
            }
        }
    }
    uint64_t Packets = 0;

  private:
    bool escape = false;
};

// Seconds until Count readings (after the acknowledgement) have come from Fd, or -1 when they did not.
double ReadAll(int Fd, int64_t Count) {
    const std::string start = SensorSimProcess::Command(0);
    const auto started = Clock::now();
    if (write(Fd, start.data(), start.size()) != static_cast<ssize_t>(start.size()))
        return -1;
    const uint64_t expected = static_cast<uint64_t>(Count) + 1;
    PacketCounter counter;
    std::vector<uint8_t> block(1 << 16);
    pollfd wait{Fd, POLLIN, 0};
    while (counter.Packets < expected && poll(&wait, 1, 10000) > 0) {
        const ssize_t got = read(Fd, block.data(), block.size());
        if (got <= 0)
            break;
        counter.Take(block.data(), static_cast<size_t>(got));
    }
    return counter.Packets >= expected ? SecondsSince(started) : -1;
}

// kavix-sensor-sim --fast alone, read in large blocks and only counted: the most it can send, so that
// it is never what limits a capture.
void BM_SensorSim_FastReadingsPerSecond(benchmark::State& state) {
    const int64_t count = state.range(0);
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
        SensorSimProcess sim({"--fast", "--count", std::to_string(count)});
        const int fd = OpenRaw(sim.Path);
        const double took = fd >= 0 ? ReadAll(fd, count) : -1;
        if (fd >= 0)
            close(fd);
        sim.Wait();  // the port closed: the simulator ends
        cpu += CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        if (took < 0) {
            state.SkipWithError("the simulator did not send every reading");
            return;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    SetRate(state, count, seconds, kGoalSimReadingsPerSecond);
    state.counters["readings_per_cpu_s"] =
        static_cast<double>(count) * static_cast<double>(state.iterations()) / cpu;
}
BENCHMARK(BM_SensorSim_FastReadingsPerSecond)
    ->Arg(2000000)
    ->Iterations(3)
    ->UseManualTime()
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
