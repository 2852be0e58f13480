// The production server end to end: Kavix-ServerFabrica --headless on loopback provisioning a
// simulated fleet of 10,000 devices, 100 at a time (kavix-device-sim). Reported: devices per second
// and the p99 session time as the fleet measures them, the server's resident memory before and after
// the fleet (goal: no growth beyond 10 MB), and the processor time of the idle server over 10 s
// (goal: under 1 % of a core). The reference, in the same run, is the same fleet against the same
// production server in the benchmark's own process (no status, no separate program), so the ratio is
// what the whole program costs over its engine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "FileWait.h"
#include "ProgramProcess.h"
#include "TZeltoKavixProdServer.h"
#include "TestLoopbackPeer.h"
#include "TestTempDir.h"

namespace {

constexpr int kDevices = 10000;
constexpr int kConcurrency = 100;
constexpr int kIdleSeconds = 10;

// A fresh folder that is ZELTO_HOME while it lives.
class BenchHome : public TestTempDir {
  public:
    BenchHome() { setenv("ZELTO_HOME", path.c_str(), 1); }
};

// What the fleet reports of its run.
struct FleetRun {
    bool ok = false;
    double perSecond = 0;
    double p99Ms = 0;
};

// Runs the fleet against 127.0.0.1:Port; the benchmark's iteration time is the fleet's run.
FleetRun RunFleet(benchmark::State& State, int Port, const std::string& Folder) {
    const std::string out = Folder + "/fleet.out";
    const auto started = std::chrono::steady_clock::now();
    ProgramProcess fleet(
        {KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port", std::to_string(Port), "--devices",
         std::to_string(kDevices), "--concurrency", std::to_string(kConcurrency)},
        out, Folder + "/fleet.err");
    FleetRun run;
    run.ok = fleet.Wait() == 0;
    State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::istringstream summary(FileContent(out));
    for (std::string line; std::getline(summary, line);) {
        std::sscanf(line.c_str(), "sessions per second: %lf", &run.perSecond);
        std::sscanf(line.c_str(), "session ms: p50=%*f p99=%lf", &run.p99Ms);
    }
    return run;
}

// Resident memory of a process in MB (VmRSS).
double ResidentMb(pid_t Pid) {
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// Processor seconds (user and system) a process has used.
double ProcessCpuSeconds(pid_t Pid) {
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Report(benchmark::State& State, const FleetRun& Run) {
    State.counters["devices_per_s"] = Run.perSecond;
    State.counters["p99_ms"] = Run.p99Ms;
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * kDevices);
    if (!Run.ok)
        State.SkipWithError("the fleet did not end as expected");
}

void BM_ServerFabrica_Headless(benchmark::State& state) {
    BenchHome home;
    FleetRun run;
    for (auto _ : state) {
        // The sessions' port is held by the benchmark (the server's reusing bind shares it).
        const TestHeldPort held;
        const int port = held.Port();
        const std::string address = "127.0.0.1:" + std::to_string(port);
        ProgramProcess server({KAVIX_SERVER_PATH, "--headless", "--no-udp", "--tcp", address},
                              home / "server.out", home / "server.err");
        if (!WaitForFileText(home / "server.out", "TCP: [0]")) {
            state.SkipWithError("the server did not start");
            return;
        }
        const double before = ResidentMb(server.Pid());
        run = RunFleet(state, port, home.path);
        const double after = ResidentMb(server.Pid());
        server.Signal(SIGTERM);
        run.ok = server.Wait() == 0 && run.ok;
        state.counters["rss_before_MB"] = before;
        state.counters["rss_after_MB"] = after;
        state.counters["rss_growth_MB"] = after - before;
    }
    Report(state, run);
}
BENCHMARK(BM_ServerFabrica_Headless)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The started server left alone for 10 s: its processor time as a share of one core.
void BM_ServerFabrica_IdleCpu(benchmark::State& state) {
    BenchHome home;
    for (auto _ : state) {
        const TestHeldPort held;
        const std::string address = "127.0.0.1:" + std::to_string(held.Port());
        ProgramProcess server({KAVIX_SERVER_PATH, "--headless", "--tcp", address, "--udp", "127.0.0.1:0"},
                              home / "server.out", home / "server.err");
        if (!WaitForFileText(home / "server.out", "TCP: [0]")) {
            state.SkipWithError("the server did not start");
            return;
        }
        const double start = ProcessCpuSeconds(server.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        state.counters["idle_cpu_pct"] = 100.0 * (ProcessCpuSeconds(server.Pid()) - start) / kIdleSeconds;
        server.Signal(SIGTERM);
        server.Wait();
    }
}
BENCHMARK(BM_ServerFabrica_IdleCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ServerFabrica_InProcessReference(benchmark::State& state) {
    BenchHome home;
    FleetRun run;
    for (auto _ : state) {
        const TestHeldPort held;
        TZeltoKavixProdServer server;
        const int port = held.Port();
        server.AuditPath = home / "provisioning.csv";
        server.kavixServer.TCP_BIND_Hostname = "127.0.0.1";
        server.kavixServer.TCP_BIND_Port = port;
        server.kavixServer.TCP_BIND_Enabled = 1;
        if (server.Start([](void*) {}, nullptr) != 1) {
            state.SkipWithError("the server did not start");
            return;
        }
        run = RunFleet(state, port, home.path);
        run.ok = server.Stop() == 1 && run.ok;
    }
    Report(state, run);
}
BENCHMARK(BM_ServerFabrica_InProcessReference)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
