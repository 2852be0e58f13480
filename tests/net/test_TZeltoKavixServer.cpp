// The device server on loopback: its settings and the LOCALHOST rule, the discovery service, sessions
// in parallel, passes that fail, a stop with a silent device, and a simulated fleet end to end.
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KavixServerFixture.h"
#include "ProgramProcess.h"
#include "TZeltoAppConfig.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoJSON.h"
#include "TZeltoKavixInfo.h"
#include "TZeltoRotPadroes.h"
#include "TestZeltoHome.h"

namespace {

class ServerConfig : public TZeltoAppConfig {
  public:
    ServerConfig() {
        size_t count = 0;
        const TZeltoAppConfigSetting* settings = TZeltoKavixServer::ServerSettings(&count);
        AddProgramGroup(3, "Server", settings, count);
    }
};

// Sends Payload to 127.0.0.1:Port as a datagram whose source port is 0, which no ordinary socket
// can send; false when this process may not use raw sockets.
bool SendFromPortZero(uint16_t Port, const std::string& Payload) {
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0)
        return false;
    std::string packet(sizeof(iphdr) + sizeof(udphdr) + Payload.size(), '\0');
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
    ip->saddr = ip->daddr = htonl(INADDR_LOOPBACK);
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = 0;
    udp->dest = htons(Port);
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + Payload.size()));
    udp->check = 0;  // no checksum, which IPv4 allows
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), Payload.data(), Payload.size());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof(to)) == static_cast<ssize_t>(packet.size());
    close(fd);
    return sent;
}

std::string MyAddress() {
    char address[20] = {};
    ZTRP.IP_GetMyHostInfo(address, nullptr);
    return address;
}

}  // namespace

TEST(TZeltoKavixServerConfig, LocalhostRuleAndSessionSettings) {
    TestZeltoHome home;
    home.UseIdentity();
    ServerConfig config;
    TZeltoKavixServer server;
    EXPECT_EQ(server.LoadServerConfig(nullptr), 0);
    ASSERT_EQ(server.LoadServerConfig(&config), 1);
    // The defaults: discovery on every address, both servers on, this computer's address told and bound.
    EXPECT_STREQ(server.UDP_BIND_Hostname, "0.0.0.0");
    EXPECT_EQ(server.UDP_BIND_Port, 4358);
    EXPECT_EQ(server.TCP_BIND_Enabled, 1);
    EXPECT_EQ(server.UDP_REDIRECT_Hostname, server.HostIP);
    EXPECT_EQ(server.TCP_BIND_Hostname, server.HostIP);
    EXPECT_EQ(std::string(server.HostIP), MyAddress());
    EXPECT_EQ(server.SESSION_TimeOutSeg, 30);
    EXPECT_EQ(server.SESSION_RetryMs, 1000);
    EXPECT_EQ(server.SESSION_MaxPasses, 3);
    EXPECT_EQ(server.SESSION_MaxClients, 1000);
    EXPECT_EQ(server.SESSION_DrainSeg, 10);

    // Stored values out of their range are refused, named in the log, and the default is used.
    const struct {
        const char* name;
        int32_t stored;
        int32_t TZeltoKavixServer::*field;
        int32_t used;
    } ranged[] = {
        {"SESSION_MaxClients", 0, &TZeltoKavixServer::SESSION_MaxClients, 1000},
        {"SESSION_MaxClients", -5, &TZeltoKavixServer::SESSION_MaxClients, 1000},
        {"SESSION_MaxClients", 5, &TZeltoKavixServer::SESSION_MaxClients, 5},
        {"SESSION_DrainSeg", 100000, &TZeltoKavixServer::SESSION_DrainSeg, 10},
        {"SESSION_DrainSeg", 0, &TZeltoKavixServer::SESSION_DrainSeg, 0},
    };
    delete g_Debug;
    g_Debug = nullptr;
    TestLogCapture log;
    for (const auto& c : ranged) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        const size_t mark = log.Text().size();
        config.SetValueInt(c.name, c.stored);
        ASSERT_EQ(server.LoadServerConfig(&config), 1);
        EXPECT_EQ(server.*c.field, c.used);
        const bool refused = log.Text().find(std::string(c.name) + "=[" + std::to_string(c.stored) + "]",
                                             mark) != std::string::npos;
        EXPECT_EQ(refused, c.used != c.stored);
    }
    config.SetValueInt("SESSION_MaxClients", 1000);
    config.SetValueInt("SESSION_DrainSeg", 10);

    const struct {
        const char* text;
        bool host;
    } cases[] = {
        {"localhost", true}, {"LocalHost", true}, {"", true}, {"127.0.0.1", false}, {"localhost2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        config.SetValueText("TCP_BIND_Hostname", c.text);
        config.SetValueText("UDP_REDIRECT_Hostname", c.text);
        config.SetValueInt("SESSION_MaxPasses", 5);
        ASSERT_EQ(server.LoadServerConfig(&config), 1);
        EXPECT_STREQ(server.TCP_BIND_Hostname, c.host ? server.HostIP : c.text);
        EXPECT_STREQ(server.UDP_REDIRECT_Hostname, c.host ? server.HostIP : c.text);
        EXPECT_EQ(server.SESSION_MaxPasses, 5);
    }
    delete g_Debug;
    g_Debug = nullptr;
}

TEST_F(KavixServerTest, DiscoveryAnswersOnlyTheExactRequest) {
    ASSERT_EQ(Start(), 1);
    const std::string json = "{\"ServerIPV4\":\"127.0.0.1\",\"ServerPort\":" + std::to_string(port) + "}";
    const struct {
        std::string datagram;
        std::string answer;
    } cases[] = {
        {"GIVEME_SERVERIPV4", json},
        {"giveme_serveripv4", "NO COMMAND"},
        {"GIVEME_SERVERIPV4X", "NO COMMAND"},
        {std::string("GIVEME_SERVERIPV4\0junk", 22), json},
        {std::string(1500, 'A'), "NO COMMAND"},
        {"GIVEME_SERVERIPV4", json},   // after a longer datagram, from another sender
        {"0123456789", "NO COMMAND"},  // as long as the answer
    };
    for (const auto& c : cases)
        EXPECT_EQ(KavixTest::Datagram(port, c.datagram), c.answer) << c.datagram.substr(0, 40);
    // Shorter than "NO COMMAND": no answer, so that a forged sender gets no more bytes than it sent.
    const std::string shorter[] = {"A", "GIVEME", "012345678", std::string("\0", 1)};
    for (const std::string& datagram : shorter)
        EXPECT_EQ(KavixTest::Datagram(port, datagram, 300), "") << datagram;
    // Whatever came before, the request is still answered.
    EXPECT_EQ(KavixTest::Datagram(port, "GIVEME_SERVERIPV4"), json);
    TZeltoMutex::Guard guard(server.mutexServer);
    const size_t all = std::size(cases) + std::size(shorter) + 1;
    EXPECT_EQ(server.CountCommandsUDP, all);
    EXPECT_EQ(server.CountDroppedUDP, std::size(shorter));
    // The start, then every datagram.
    EXPECT_EQ(notifications, 1 + static_cast<int>(all));
}

// An answer that cannot be sent (a sender with port 0, which a broken device or a scanner can send)
// is logged and dropped; discovery goes on answering.
TEST_F(KavixServerTest, DiscoverySurvivesASenderItCannotAnswer) {
    ASSERT_EQ(Start(), 1);
    if (!SendFromPortZero(port, "GIVEME_SERVERIPV4"))
        GTEST_SKIP() << "raw sockets need root (CAP_NET_RAW): the datagram from port 0 was not sent";
    const std::string json = "{\"ServerIPV4\":\"127.0.0.1\",\"ServerPort\":" + std::to_string(port) + "}";
    EXPECT_EQ(KavixTest::Datagram(port, "GIVEME_SERVERIPV4"), json);
    EXPECT_TRUE(LoggedSince(0, "Resposta de descoberta não enviada, descartada: Invalid argument"))
        << log.Text().substr(0, 2000);
    TZeltoMutex::Guard guard(server.mutexServer);
    EXPECT_EQ(server.CountCommandsUDP, 2u);
}

// Beyond SESSION_MaxClients a device is closed at once and counted; once one ends, the next is served.
TEST_F(KavixServerTest, ConnectionsBeyondTheLimitAreClosedAndCounted) {
    server.SESSION_MaxClients = 2;
    server.SESSION_TimeOutSeg = 3600;
    ASSERT_EQ(Start(), 1);
    KavixTest::Device first(port);
    KavixTest::Device second(port);
    ASSERT_EQ(first.Command(), R"({"command":"SEND_KAVIXINFO"})");
    ASSERT_EQ(second.Command(), R"({"command":"SEND_KAVIXINFO"})");
    KavixTest::Device third(port);
    EXPECT_TRUE(third.ClosedByServer());
    EXPECT_EQ(server.Refused(TZeltoRefusal::MaxClients), 1u);
    EXPECT_EQ(server.RefusedTotal(), 1u);
    first.Close();
    EXPECT_EQ(results.Pop(), KV_ERR_NO_DATA);
    // The first session's end frees its place, once its thread has finished.
    bool served = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(KavixTest::kWaitMs);
    while (!served && std::chrono::steady_clock::now() < limit) {
        KavixTest::Device next(port);
        served = next.Command(1000) == R"({"command":"SEND_KAVIXINFO"})";
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(served);
    EXPECT_EQ(server.Refused(TZeltoRefusal::NoDescriptors) + server.Refused(TZeltoRefusal::NoThread), 0u);
}

// A stop that drains: nothing new comes in, the pass in progress finishes with its true result and
// no other pass starts.
TEST_F(KavixServerTest, ADrainLetsThePassInProgressFinish) {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> passes{0};
    pass = [&](TZeltoKavixClient*) {
        passes++;
        results.Push(1000);  // in the pass
        std::unique_lock<std::mutex> lock(gate);
        opened.wait_for(lock, std::chrono::milliseconds(KavixTest::kWaitMs), [&] { return open; });
        results.Push(3);
        return 3;  // a failed pass, which would be retried if the server were not stopping
    };
    ASSERT_EQ(Start(), 1);
    KavixTest::Device device(port);
    ASSERT_EQ(results.Pop(), 1000);
    server.BeginDrain();
    EXPECT_FALSE(KavixTest::Listening(port));
    EXPECT_FALSE(KavixTest::UdpTaken(port));
    EXPECT_EQ(server.SessionsLeft(), 1u);
    EXPECT_EQ(server.WaitDrained(50), 1u);
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    EXPECT_EQ(server.WaitDrained(KavixTest::kWaitMs), 0u);
    EXPECT_EQ(results.Pop(), 3);
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(device.ClosedByServer());
    EXPECT_EQ(server.StopServer(), 1);
    EXPECT_EQ(server.IsConnected, 0);
}

// A drain that is cut (its time over, or a second signal) leaves the rest to the stop, which ends a
// session waiting on a silent device at once.
TEST_F(KavixServerTest, ACutDrainEndsTheSessionsLeft) {
    server.SESSION_TimeOutSeg = 3600;
    ASSERT_EQ(Start(), 1);
    KavixTest::Device silent(port);
    ASSERT_EQ(silent.Command(), R"({"command":"SEND_KAVIXINFO"})");
    server.BeginDrain();
    std::thread cut([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.CutDrain();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(server.WaitDrained(KavixTest::kWaitMs), 1u);
    cut.join();
    EXPECT_EQ(server.StopServer(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(results.Pop(), KV_ERR_NO_DATA);
    EXPECT_TRUE(silent.ClosedByServer());
}

TEST_F(KavixServerTest, WithDiscoveryOffOnlyTheSessionsListen) {
    server.UDP_BIND_Enabled = 0;
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(KavixTest::Listening(port));
    EXPECT_FALSE(KavixTest::UdpTaken(port));
    EXPECT_EQ(Start(), 0);  // already started
    EXPECT_TRUE(LoggedSince(0, "Servidor UDP não será criado, UDP_BIND_Enabled=[0]"));
}

TEST_F(KavixServerTest, TwoDevicesAreServedAtOnce) {
    ASSERT_EQ(Start(), 1);
    KavixTest::Device first(port);
    KavixTest::Device second(port);
    // Both are asked before either answers.
    EXPECT_EQ(first.Command(), R"({"command":"SEND_KAVIXINFO"})");
    EXPECT_EQ(second.Command(), R"({"command":"SEND_KAVIXINFO"})");
    {
        TZeltoMutex::Guard guard(server.mutexServer);
        EXPECT_EQ(server.CountClientsTCP, 2u);
        EXPECT_EQ(server.ListKavixClient.Count, 2u);
    }
    first.Close();
    second.Close();
    EXPECT_EQ(results.Pop(), KV_ERR_NO_DATA);
    EXPECT_EQ(results.Pop(), KV_ERR_NO_DATA);
    server.StopServer();
    // The start, each session's start and end, and the stop.
    EXPECT_EQ(notifications, 6);
}

// A device whose passes fail is asked again after the pause, and let go after the last pass allowed.
TEST_F(KavixServerTest, FailedPassesAreRetriedThenTheSessionEnds) {
    struct Ended {
        int passes = -1;
        int last = 0;
    } ended;
    server.SESSION_MaxPasses = 3;
    server.SetSessionEnded(
        [](void* Context, TZeltoKavixClient*, int Passes, int Last) {
            *static_cast<Ended*>(Context) = {Passes, Last};
        },
        &ended);
    ASSERT_EQ(Start(), 1);
    KavixTest::Device device(port);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
        device.Send(R"({"result":3,"command":"SEND_KAVIXINFO"})");
        EXPECT_EQ(results.Pop(), 3);
    }
    EXPECT_TRUE(device.ClosedByServer());
    server.StopServer();
    EXPECT_EQ(ended.passes, 3);
    EXPECT_EQ(ended.last, 3);
    EXPECT_TRUE(LoggedSince(0, "encerrado apos [3] passagens com falha"));
}

// A stop ends a session waiting on a silent device at once; nothing listens after it, and the
// server starts again.
TEST_F(KavixServerTest, StopEndsEverySessionAndTheServerStartsAgain) {
    server.SESSION_TimeOutSeg = 3600;
    ASSERT_EQ(Start(), 1);
    KavixTest::Device silent(port);
    ASSERT_EQ(silent.Command(), R"({"command":"SEND_KAVIXINFO"})");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(server.StopServer(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(results.Pop(), KV_ERR_NO_DATA);
    EXPECT_EQ(server.IsConnected, 0);
    EXPECT_EQ(server.ListKavixClient.Count, 0u);
    EXPECT_FALSE(KavixTest::Listening(port));
    EXPECT_FALSE(KavixTest::UdpTaken(port));
    EXPECT_TRUE(silent.ClosedByServer());

    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(KavixTest::Listening(port));
    EXPECT_NE(KavixTest::Datagram(port, "GIVEME_SERVERIPV4"), "");
}

// The simulated fleet as a user runs it: every device provisioned, and each configured with exactly
// what it reported plus the factory values.
class KavixFleetTest : public KavixServerTest {
  protected:
    int RunSim(std::vector<std::string> Args) {
        std::vector<std::string> all{KAVIX_DEVICE_SIM_PATH, "--server",     "127.0.0.1", "--port",
                                     std::to_string(port),  "--timeout-ms", "20000"};
        all.insert(all.end(), Args.begin(), Args.end());
        ProgramProcess sim(all, tmp / "summary.txt", tmp / "errors.txt");
        return sim.Wait();
    }
    TestTempDir tmp;
};

TEST_F(KavixFleetTest, EveryDeviceIsConfiguredWithWhatItReportedPlusTheFactoryValues) {
    ASSERT_EQ(Start(), 1);
    const std::string record = tmp / "record.jsonl";
    ASSERT_EQ(RunSim({"--devices", "24", "--concurrency", "8", "--discover", "--record", record}), 0)
        << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
    std::ifstream lines(record);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        SCOPED_TRACE(line.substr(0, 60));
        TZeltoJSON doc;
        ASSERT_EQ(doc.LoadFromMemory(line.c_str()), 1);
        EXPECT_STREQ(doc.GetValue("outcome"), "provisioned");
        TZeltoJSON sent;
        ASSERT_EQ(sent.LoadFromMemory(doc.GetValue("sent")), 1);
        TZeltoKavixInfo expected;
        ASSERT_EQ(expected.LoadFromJSON(&sent, 1, 1), 1);
        std::strcpy(expected.infoFabrica.versaoAtualizador, "DEFINIR_ATUALZIA");
        std::strcpy(expected.infoFabrica.versaoFirmware, "DEFINIR_FIRM");
        std::strcpy(expected.infoFabrica.versaoHardware, "DEFINIR_HARD");
        expected.infoFabrica.KavixModelo = 0x41000101;
        expected.infoFabrica.BatteryVoltage = 3.9f;
        TZeltoJSON written;
        ASSERT_EQ(expected.GenerateJSON(&written, 1, 1), 1);
        EXPECT_EQ(std::string(doc.GetValue("received")), "[" + std::string(written.BuffJSON.GetText()) + "]");
    }
    EXPECT_EQ(count, 24);
    TZeltoMutex::Guard guard(server.mutexServer);
    EXPECT_EQ(server.CountClientsTCP, 24u);
    EXPECT_EQ(server.CountCommandsUDP, 1u);
}

TEST_F(KavixFleetTest, MisbehavingDevicesAreTurnedAway) {
    server.SESSION_TimeOutSeg = 1;
    server.SESSION_MaxPasses = 2;
    ASSERT_EQ(Start(), 1);
    const std::vector<std::vector<std::string>> runs = {{"--fail-at", "RESTART"},
                                                        {"--silent-at", "SET_CONFIG_FABRICA"},
                                                        {"--garbage"},
                                                        {"--oversize"},
                                                        {"--split", "--slow", "5"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0]);
        std::vector<std::string> args{"--devices", "6", "--concurrency", "6"};
        args.insert(args.end(), run.begin(), run.end());
        EXPECT_EQ(RunSim(args), 0) << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
    }
}

// Like a device, the simulator asks again while the server is not there yet, and finds it once it is.
TEST_F(KavixFleetTest, DiscoveryWaitsForAServerStillStarting) {
    // The port held by the test until the simulator's first request has come to it.
    const int early = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = TestLoopbackAddress(port);
    ASSERT_EQ(bind(early, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ProgramProcess sim({KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port", std::to_string(port),
                        "--discover", "--timeout-ms", "20000"},
                       tmp / "summary.txt", tmp / "errors.txt");
    char request[64] = {};
    pollfd wait{early, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, KavixTest::kWaitMs), 1);
    EXPECT_EQ(recv(early, request, sizeof(request) - 1, 0), 17);
    close(early);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(sim.Wait(), 0) << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
}

// The simulator speaks to loopback only: it refuses any other target while reading its options, before
// it opens a socket (nothing is sent to these addresses), and does not follow a discovery answer that
// names another address.
TEST_F(KavixFleetTest, SimulatorStaysOnLoopback) {
    for (const char* target : {"192.0.2.1", "255.255.255.255", "127.255.255.255", "0.0.0.0", "localhost"})
        EXPECT_EQ(RunSim({"--server", target}), 2) << target;
    server.UDP_REDIRECT_Hostname = "192.0.2.1";
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(RunSim({"--discover"}), 1);
    EXPECT_NE(FileContent(tmp / "errors.txt").find("not a loopback address"), std::string::npos);
    TZeltoMutex::Guard guard(server.mutexServer);
    EXPECT_EQ(server.CountCommandsUDP, 1u);
    EXPECT_EQ(server.CountClientsTCP, 0u);
}
