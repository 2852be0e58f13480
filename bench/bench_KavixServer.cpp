// The device server on loopback against the bare wire, in the same run.
//
// Provisioning: a fleet of simulated devices, 100 at a time (and one at a time), each taken through
// SEND_KAVIXINFO, SET_CONFIG_FABRICA and RESTART (goal: 2,000 devices per second, p99 session under 20 ms).
// The reference serves the same fleet with the same bytes on the same kind of threads, one per connection,
// but without the library: the three commands are fixed texts and an answer is only read to its end.
// Discovery: request datagrams answered per second, 16 in flight (goal: 20,000); the reference is a bare UDP
// echo on loopback. Times are the process's processor time, so a ratio says what the library costs over the
// wire itself.
//
// Under load and on stop: the same provisioning with 1,000 idle connections held open (goal: at least
// 0.8 of the rate without them); discovery answers while a flood of short datagrams (up to 1,000,000)
// hits the discovery port and 500 devices are provisioned (goal: every device provisioned); and the time a
// stop takes with 100 devices in the middle of a pass, draining against cutting.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "IdleConnections.h"
#include "KavixTestDevice.h"
#include "TSimFleet.h"
#include "TSimKavixDevice.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoJSON.h"
#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixServer.h"

namespace {

constexpr uint32_t kFleet = 500;
constexpr int kDatagramsInFlight = 16;
constexpr double kGoalDevicesPerSecond = 2000.0;
constexpr double kGoalDatagramsPerSecond = 20000.0;
// The discovery benchmarks run this long: time enough for the flood's 1,000,000 datagrams.
constexpr double kDiscoverySeconds = 5.0;

// The factory's three commands, each only after the one before succeeded: the device server's work
// without the production server's record around it.
int FactorySequence(void*, TZeltoKavixClient* Client) {
    kvResult result = Client->ProcCMD_SEND_KAVIXINFO();
    if (result == KV_OK)
        result = Client->ProcCMD_SET_CONFIG_FABRICA();
    if (result == KV_OK)
        result = Client->ProcCMD_RESTART();
    return result;
}

// The device server on 127.0.0.1: sessions on the port Held keeps for the benchmark (the server's
// reusing bind shares it), discovery on one the system chooses (BoundPort).
void StartKavixServer(TZeltoKavixServer& Server, const TestHeldPort& Held, int32_t MaxClients = 1000) {
    Server.SESSION_MaxClients = MaxClients;
    Server.UDP_BIND_Hostname = Server.TCP_BIND_Hostname = Server.UDP_REDIRECT_Hostname = "127.0.0.1";
    Server.TCP_BIND_Port = Server.UDP_REDIRECT_Port = Held.Port();
    Server.UDP_BIND_Port = 0;
    Server.UDP_BIND_Enabled = Server.TCP_BIND_Enabled = 1;
    Server.CreateServer(nullptr, nullptr, &FactorySequence, nullptr);
}

// The same sessions without the library: accept, a thread per device, three fixed commands, each
// answer read to its end, close.
class BareSessionServer {
  public:
    explicit BareSessionServer(uint16_t Port) : listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        TZeltoKavixInfo info;
        TSimKavixDevice::FillRecord(1, 1, info);
        TZeltoMemory content;
        info.GenerateJSON(&content, 1, 1);
        commands = {R"({"command":"SEND_KAVIXINFO"})",
                    std::string(R"({"command":"SET_CONFIG_FABRICA","content":[)") + content.GetText() + "]}",
                    R"({"command":"RESTART"})"};
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        const sockaddr_in address = TestLoopbackAddress(Port);
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        listen(listener, 128);
        acceptor = std::thread([this] { Accept(); });
    }
    ~BareSessionServer() {
        running = false;
        shutdown(listener, SHUT_RDWR);
        acceptor.join();
        // The fleet has ended, so every session is closing: wait for the last (a few seconds at most).
        for (int waited = 0; live > 0 && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close(listener);
    }

  private:
    void Accept() {
        while (running) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++live;
            std::thread([this, fd] {
                Serve(fd);
                --live;
            }).detach();
        }
    }
    void Serve(int Fd) {
        char bytes[65536];
        for (const std::string& command : commands) {
            if (send(Fd, command.data(), command.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(command.size()))
                break;
            TZeltoKavixAnswerFrame frame;
            ssize_t got = 0;
            while (!frame.Complete() && (got = recv(Fd, bytes, sizeof(bytes), 0)) > 0)
                frame.Take(reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(got));
            if (got <= 0)
                break;
        }
        close(Fd);
    }

    int listener;
    std::atomic<bool> running{true};
    std::vector<std::string> commands;
    std::atomic<int> live{0};
    std::thread acceptor;
};

void RunFleet(benchmark::State& State, uint16_t Port) {
    TDeviceSimOptions options;
    options.Server.s_addr = htonl(INADDR_LOOPBACK);
    options.Port = Port;
    options.Devices = kFleet;
    options.Concurrency = static_cast<uint32_t>(State.range(0));
    double seconds = 0;
    std::vector<double> sessions;
    for (auto _ : State) {
        TSimFleet fleet(options, nullptr);
        const TSimFleetReport report = fleet.Run();
        if (!report.AsExpected) {
            State.SkipWithError("a device was not provisioned");
            return;
        }
        seconds += report.ElapsedSeconds;
        sessions.insert(sessions.end(), report.SessionMs.begin(), report.SessionMs.end());
    }
    TSimFleetReport all;
    all.SessionMs = sessions;
    const double perSecond = static_cast<double>(State.iterations()) * kFleet / seconds;
    State.counters["devices_per_s"] = perSecond;
    State.counters["x_goal"] = perSecond / kGoalDevicesPerSecond;
    State.counters["p50_ms"] = all.SessionPercentileMs(0.5);
    State.counters["p99_ms"] = all.SessionPercentileMs(0.99);
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * kFleet);
}

void BM_KavixServer_Provision(benchmark::State& state) {
    TestHeldPort held;
    TZeltoKavixServer server;
    StartKavixServer(server, held);
    RunFleet(state, held.Port());
    server.StopServer();
}
// 100 devices at a time for the rate, one at a time for the time a session takes on its own.
BENCHMARK(BM_KavixServer_Provision)
    ->Arg(100)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_KavixBareSessions(benchmark::State& state) {
    TestHeldPort held;
    BareSessionServer server(held.Port());
    RunFleet(state, held.Port());
}
BENCHMARK(BM_KavixBareSessions)
    ->Arg(100)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Requests and answers, kDatagramsInFlight at a time, counted per answer.
void Exchange(benchmark::State& State, uint16_t Port, const std::string& Request) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = TestLoopbackAddress(Port);
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    char answer[512];
    int inFlight = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : State) {
        while (inFlight < kDatagramsInFlight && send(fd, Request.data(), Request.size(), 0) > 0)
            ++inFlight;
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0 || recv(fd, answer, sizeof(answer), 0) <= 0) {
            State.SkipWithError("an answer went missing");
            break;
        }
        --inFlight;
    }
    while (inFlight-- > 0) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 1000) > 0)
            recv(fd, answer, sizeof(answer), 0);
    }
    close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    State.counters["answers_per_s"] = static_cast<double>(State.iterations()) / seconds;
}

void BM_KavixDiscovery(benchmark::State& state) {
    TestHeldPort held;
    TZeltoKavixServer server;
    StartKavixServer(server, held);
    Exchange(state, static_cast<uint16_t>(server.BoundPort(CONEXIP_UDP)), KAVIX_DISCOVERY_REQUEST);
    state.counters["x_goal"] = state.counters["answers_per_s"].value / kGoalDatagramsPerSecond;
    server.StopServer();
}
// As long as the flood's run below, so that the two compare (bench/pairs.txt).
BENCHMARK(BM_KavixDiscovery)->MinTime(kDiscoverySeconds)->MeasureProcessCPUTime()->UseRealTime();

// A bare UDP echo answering each datagram with the bytes of a discovery answer.
void BM_UdpEchoReference(benchmark::State& state) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = TestLoopbackAddress(0);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const uint16_t port = TestBoundPort(fd);
    std::atomic<bool> running{true};
    std::thread echo([&] {
        const std::string reply = R"({"ServerIPV4":"127.0.0.1","ServerPort":4358})";
        char bytes[2048];
        while (running) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            if (recvfrom(fd, bytes, sizeof(bytes), 0, reinterpret_cast<sockaddr*>(&from), &len) > 0)
                sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), len);
        }
    });
    Exchange(state, port, KAVIX_DISCOVERY_REQUEST);
    running = false;
    echo.join();
    close(fd);
}
BENCHMARK(BM_UdpEchoReference)->MinTime(kDiscoverySeconds)->MeasureProcessCPUTime()->UseRealTime();

constexpr int kIdle = 1000;

// The provisioning of BM_KavixServer_Provision with kIdle connections that never answer held open
// meanwhile; the limit of clients leaves room for them and the fleet.
void BM_KavixServer_ProvisionIdle(benchmark::State& state) {
    TestHeldPort held;
    TZeltoKavixServer server;
    StartKavixServer(server, held, kIdle + static_cast<int32_t>(state.range(0)));
    IdleConnections idle(held.Port(), kIdle);
    if (idle.Opened() != kIdle) {
        state.SkipWithError("the idle connections could not all be opened");
        return;
    }
    RunFleet(state, held.Port());
    state.counters["idle"] = static_cast<double>(idle.Opened());
    server.StopServer();
}
BENCHMARK(BM_KavixServer_ProvisionIdle)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

constexpr uint64_t kFloodDatagrams = 1000000;

// One discovery request answered (or, after 200 ms, counted lost) per iteration while a flood of
// 1-byte datagrams (dropped without an answer) and a fleet of kFleet devices run against the server.
void BM_KavixDiscovery_Flood(benchmark::State& state) {
    TestHeldPort held;
    TZeltoKavixServer server;
    StartKavixServer(server, held);
    const uint16_t discovery = static_cast<uint16_t>(server.BoundPort(CONEXIP_UDP));
    std::atomic<bool> running{true};
    std::atomic<uint64_t> flooded{0};
    std::thread flood([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = TestLoopbackAddress(discovery);
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        while (running && flooded < kFloodDatagrams) {
            if (send(fd, "x", 1, 0) == 1)
                ++flooded;
        }
        close(fd);
    });
    TSimFleetReport fleetReport;
    std::thread fleet([&] {
        TDeviceSimOptions options;
        options.Server.s_addr = htonl(INADDR_LOOPBACK);
        options.Port = held.Port();
        options.Devices = kFleet;
        options.Concurrency = 100;
        TSimFleet sim(options, nullptr);
        fleetReport = sim.Run();
    });
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = TestLoopbackAddress(discovery);
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    char answer[512];
    uint64_t answered = 0;
    uint64_t lost = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        send(fd, KAVIX_DISCOVERY_REQUEST, std::strlen(KAVIX_DISCOVERY_REQUEST), 0);
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 200) > 0 && recv(fd, answer, sizeof(answer), 0) > 0)
            ++answered;
        else
            ++lost;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    close(fd);
    running = false;
    flood.join();
    fleet.join();
    state.counters["answers_per_s"] = static_cast<double>(answered) / seconds;
    state.counters["requests_lost"] = static_cast<double>(lost);
    state.counters["flood_datagrams"] = static_cast<double>(flooded);
    state.counters["devices_provisioned"] = static_cast<double>(fleetReport.Provisioned);
    TZeltoMutex::Guard guard(server.mutexServer);
    state.counters["dropped_by_server"] = static_cast<double>(server.CountDroppedUDP);
    if (fleetReport.Provisioned != kFleet)
        state.SkipWithError("a device was not provisioned during the flood");
}
BENCHMARK(BM_KavixDiscovery_Flood)->MinTime(kDiscoverySeconds)->MeasureProcessCPUTime()->UseRealTime();

constexpr uint32_t kStopFleet = 100;

// The time a stop takes with kStopFleet devices in the middle of a pass (each answer 200 ms late):
// Drain lets them finish (and counts them provisioned), else they are cut at once.
void StopMidPass(benchmark::State& State, bool Drain) {
    for (auto _ : State) {
        TestHeldPort held;
        TZeltoKavixServer server;
        StartKavixServer(server, held);
        TDeviceSimOptions options;
        options.Server.s_addr = htonl(INADDR_LOOPBACK);
        options.Port = held.Port();
        options.Devices = options.Concurrency = kStopFleet;
        options.SlowMs = 200;
        TSimFleetReport report;
        std::thread fleet([&] {
            TSimFleet sim(options, nullptr);
            report = sim.Run();
        });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.SessionsLeft() < kStopFleet && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto started = std::chrono::steady_clock::now();
        uint32_t cut = server.SessionsLeft();
        if (Drain) {
            server.BeginDrain();
            cut = server.WaitDrained(int64_t{server.SESSION_DrainSeg} * 1000);
        }
        server.StopServer();
        State.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        fleet.join();
        State.counters["sessions_cut"] = cut;
        State.counters["provisioned"] = report.Provisioned;
    }
}

void BM_KavixServer_StopDrain(benchmark::State& state) {
    StopMidPass(state, true);
}
BENCHMARK(BM_KavixServer_StopDrain)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KavixServer_StopCut(benchmark::State& state) {
    StopMidPass(state, false);
}
BENCHMARK(BM_KavixServer_StopCut)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
