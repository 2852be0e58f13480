// The device server on loopback: its settings and the LOCALHOST rule, the discovery service, sessions
// in parallel, passes that fail, a stop with a silent device, and a simulated fleet end to end.
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>

#include <algorithm>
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

// Stored values that would make a session, its retries or its wait unbounded (or name no port) are
// refused for the setting's default; those inside the range are taken.
TEST(TZeltoKavixServerConfig, StoredValuesOutOfRangeTakeTheDefault) {
    const struct {
        const char* name;
        int32_t stored;
        int32_t used;
    } cases[] = {
        {"SESSION_MaxPasses", 0, 3},    {"SESSION_MaxPasses", -1, 3},    {"SESSION_MaxPasses", 7, 7},
        {"SESSION_TimeOutSeg", 0, 30},  {"SESSION_TimeOutSeg", -5, 30},  {"SESSION_TimeOutSeg", 3600, 3600},
        {"SESSION_RetryMs", -1, 1000},  {"SESSION_RetryMs", 0, 0},       {"UDP_REDIRECT_Port", 70000, 4358},
        {"TCP_BIND_Port", 0, 4358},     {"UDP_BIND_Port", 65535, 65535}, {"AUDIT_Required", 2, 1},
        {"AUDIT_Required", 0, 0},       {"SESSION_MaxClients", 0, 1000}, {"SESSION_MaxClients", 5, 5},
        {"SESSION_DrainSeg", 1000, 10}, {"SESSION_DrainSeg", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        TestZeltoHome home;
        home.UseIdentity();
        TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\Server", c.name, ZREG_DWORD,
                             std::string(reinterpret_cast<const char*>(&c.stored), sizeof(c.stored)));
        ServerConfig config;
        TZeltoKavixServer server;
        ASSERT_EQ(server.LoadServerConfig(&config), 1);
        const int32_t used = std::string(c.name) == "SESSION_MaxPasses"    ? server.SESSION_MaxPasses
                             : std::string(c.name) == "SESSION_TimeOutSeg" ? server.SESSION_TimeOutSeg
                             : std::string(c.name) == "SESSION_RetryMs"    ? server.SESSION_RetryMs
                             : std::string(c.name) == "UDP_REDIRECT_Port"  ? server.UDP_REDIRECT_Port
                             : std::string(c.name) == "TCP_BIND_Port"      ? server.TCP_BIND_Port
                             : std::string(c.name) == "UDP_BIND_Port"      ? server.UDP_BIND_Port
                             : std::string(c.name) == "SESSION_MaxClients" ? server.SESSION_MaxClients
                             : std::string(c.name) == "SESSION_DrainSeg"   ? server.SESSION_DrainSeg
                                                                           : server.AUDIT_Required;
        EXPECT_EQ(used, c.used);
        TZeltoMemory notice;
        EXPECT_EQ(config.StoreNotice(&notice), c.used == c.stored ? 0 : 1);
        if (c.used != c.stored) {
            EXPECT_NE(std::string(notice.GetText())
                          .find(std::string(c.name) + " gravada vale " + std::to_string(c.stored)),
                      std::string::npos)
                << notice.GetText();
        }
    }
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
        EXPECT_EQ(KavixTest::Datagram(udpPort, c.datagram), c.answer) << c.datagram.substr(0, 40);
    // Shorter than "NO COMMAND": no answer, so that a forged sender gets no more bytes than it sent.
    const std::string shorter[] = {"A", "GIVEME", "012345678", std::string("\0", 1)};
    for (const std::string& datagram : shorter)
        EXPECT_EQ(KavixTest::Datagram(udpPort, datagram, 300), "") << datagram;
    // Whatever came before, the request is still answered.
    EXPECT_EQ(KavixTest::Datagram(udpPort, "GIVEME_SERVERIPV4"), json);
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
    if (!SendFromPortZero(udpPort, "GIVEME_SERVERIPV4"))
        GTEST_SKIP() << "raw sockets need root (CAP_NET_RAW): the datagram from port 0 was not sent";
    const std::string json = "{\"ServerIPV4\":\"127.0.0.1\",\"ServerPort\":" + std::to_string(port) + "}";
    EXPECT_EQ(KavixTest::Datagram(udpPort, "GIVEME_SERVERIPV4"), json);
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
    EXPECT_FALSE(KavixTest::UdpTaken(udpPort));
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
    EXPECT_EQ(udpPort, 0);  // no discovery socket at all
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
    const auto sessions = Recorded(2);
    ASSERT_EQ(sessions.size(), 2u);
    for (const auto& session : sessions) {
        EXPECT_EQ(session.at("SEND_KAVIXINFO"), "11");
        EXPECT_EQ(session.at("passes"), "1");
    }
    prod.Stop();
    // The start, each session's start and end, the drain's beginning and the stop.
    EXPECT_EQ(notifications, 7);
}

// A device whose passes fail is asked again after the pause, and let go after the last pass allowed.
TEST_F(KavixServerTest, FailedPassesAreRetriedThenTheSessionEnds) {
    server.SESSION_MaxPasses = 3;
    ASSERT_EQ(Start(), 1);
    KavixTest::Device device(port);
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
        device.Send(R"({"result":3,"command":"SEND_KAVIXINFO"})");
    }
    EXPECT_TRUE(device.ClosedByServer());
    const auto sessions = Recorded(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].at("SEND_KAVIXINFO"), "3");
    EXPECT_EQ(sessions[0].at("passes"), "3");
    EXPECT_TRUE(LoggedSince(0, "encerrado apos [3] passagens com falha"));
}

// A stop with no time to drain ends a session waiting on a silent device at once; nothing listens
// after it, and the server starts again.
TEST_F(KavixServerTest, StopEndsEverySessionAndTheServerStartsAgain) {
    server.SESSION_TimeOutSeg = 3600;
    server.SESSION_DrainSeg = 0;
    ASSERT_EQ(Start(), 1);
    KavixTest::Device silent(port);
    ASSERT_EQ(silent.Command(), R"({"command":"SEND_KAVIXINFO"})");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(prod.Stop(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    const auto sessions = Recorded(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].at("SEND_KAVIXINFO"), "11");
    EXPECT_EQ(server.IsConnected, 0);
    EXPECT_EQ(server.ListKavixClient.Count, 0u);
    EXPECT_FALSE(KavixTest::Listening(port));
    EXPECT_FALSE(KavixTest::UdpTaken(udpPort));
    EXPECT_TRUE(silent.ClosedByServer());

    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(KavixTest::Listening(port));
    EXPECT_NE(KavixTest::Datagram(udpPort, "GIVEME_SERVERIPV4"), "");
}

// The simulated fleet as a user runs it: every device provisioned, and each configured with exactly
// what it reported plus the factory values.
class KavixFleetTest : public KavixServerTest {
  protected:
    int RunSim(std::vector<std::string> Args) {
        // Discovery asks on the discovery port and is told the sessions' port.
        const bool discover = std::find(Args.begin(), Args.end(), "--discover") != Args.end();
        std::vector<std::string> all{KAVIX_DEVICE_SIM_PATH,
                                     "--server",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(discover ? udpPort : port),
                                     "--timeout-ms",
                                     "20000"};
        all.insert(all.end(), Args.begin(), Args.end());
        ProgramProcess sim(all, tmp / "summary.txt", tmp / "errors.txt");
        return sim.Wait();
    }
    // The lines of the simulator's record.
    std::vector<std::string> SimRecord(const std::string& Path) {
        std::vector<std::string> lines;
        std::ifstream in(Path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // A member of a record line written without blanks, up to the end of its value: "passes" gives
    // "2", "results" gives "[0,3]", "outcome" gives "\"turned away\"".
    static std::string Member(const std::string& Line, const std::string& Name) {
        const std::string key = "\"" + Name + "\":";
        const size_t at = Line.find(key);
        if (at == std::string::npos)
            return "";
        const size_t from = at + key.size();
        const size_t to = Line[from] == '['   ? Line.find(']', from) + 1
                          : Line[from] == '"' ? Line.find('"', from + 1) + 1
                                              : Line.find_first_of(",}", from);
        return Line.substr(from, to - from);
    }
    TestTempDir tmp;
};

TEST_F(KavixFleetTest, EveryDeviceIsConfiguredWithWhatItReportedPlusTheFactoryValues) {
    ASSERT_EQ(Start(), 1);
    const std::string record = tmp / "record.jsonl";
    ASSERT_EQ(RunSim({"--devices", "24", "--concurrency", "8", "--discover", "--record", record}), 0)
        << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
    const std::vector<std::string> lines = SimRecord(record);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 60));
        EXPECT_EQ(Member(line, "outcome"), "\"provisioned\"");
        EXPECT_EQ(Member(line, "passes"), "1");
        EXPECT_EQ(Member(line, "results"), "[0,0,0]");
        // Every member the device reported came back as it sent it (the simulator's own check)...
        EXPECT_EQ(Member(line, "writeback"), "\"match\"");
        // ...and the factory's own values in their place.
        const std::string received = line.substr(line.find("\"received\":"));
        EXPECT_NE(received.find(
                      R"("versaoAtualizador":"DEFINIR_ATUALZIA","versaoFirmware":"DEFINIR_FIRM",)"
                      R"("versaoHardware":"DEFINIR_HARD","KavixModelo":1090519297,"BatteryVoltage":3.90}])"),
                  std::string::npos);
    }
    EXPECT_EQ(lines.size(), 24u);
    TZeltoMutex::Guard guard(server.mutexServer);
    EXPECT_EQ(server.CountClientsTCP, 24u);
    EXPECT_EQ(server.CountCommandsUDP, 1u);
}

// Each fleet misbehaves one way; each device's passes, answers and outcome, as the simulator recorded
// them, show how the server dealt with it.
TEST_F(KavixFleetTest, MisbehavingDevicesAreTurnedAway) {
    server.SESSION_TimeOutSeg = 1;
    server.SESSION_MaxPasses = 2;
    ASSERT_EQ(Start(), 1);
    const struct {
        std::vector<std::string> args;
        const char* outcome;
        const char* passes;
        const char* results;
        // The simulator's own verdict: 1 where it expected the devices to be provisioned.
        int exit = 0;
    } runs[] = {
        {{"--fail-at", "RESTART"}, "turned away", "2", "[0,0,3,0,0,3]"},
        // A command left unanswered ends the session at its time-out: no second pass.
        {{"--silent-at", "SET_CONFIG_FABRICA"}, "turned away", "1", "[0]"},
        {{"--silent-at", "SEND_KAVIXINFO"}, "turned away", "1", "[]"},
        {{"--garbage"}, "turned away", "2", "[]"},
        {{"--oversize"}, "turned away", "1", "[0]"},
        // A result that is no integer is no success.
        {{"--fail-at", "RESTART", "--fail-result", "\"erro\""},
         "turned away",
         "2",
         R"([0,0,"erro",0,0,"erro"])"},
        {{"--fail-at", "SEND_KAVIXINFO", "--fail-result", "null"}, "turned away", "2", "[null,null]"},
        {{"--split", "--slow", "5"}, "provisioned", "1", "[0,0,0]"},
        // Blanks of every kind around the answers.
        {{"--lead", "\\r\\n\\t ", "--trail", "\\r\\n"}, "provisioned", "1", "[0,0,0]"},
        // A byte after every answer puts the next one out of step: each pass starts afresh, so no
        // command takes the answer meant for another. Which command of the second pass meets the
        // stray byte depends on when it arrives, so the results are not compared.
        {{"--trail", "\\x1B"}, "turned away", "2", nullptr, 1},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[0] + " " + (run.results != nullptr ? run.results : ""));
        const std::string record = tmp / "record.jsonl";
        std::vector<std::string> args{"--devices", "6", "--concurrency", "6", "--record", record};
        args.insert(args.end(), run.args.begin(), run.args.end());
        EXPECT_EQ(RunSim(args), run.exit)
            << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
        const std::vector<std::string> lines = SimRecord(record);
        EXPECT_EQ(lines.size(), 6u);
        for (const std::string& line : lines) {
            EXPECT_EQ(Member(line, "outcome"), "\"" + std::string(run.outcome) + "\"") << line.substr(0, 200);
            EXPECT_EQ(Member(line, "passes"), run.passes) << line.substr(0, 200);
            if (run.results != nullptr) {
                EXPECT_EQ(Member(line, "results"), run.results) << line.substr(0, 200);
            }
        }
    }
    // A failed pass is logged with the device's address, also when its command timed out and closed
    // the connection.
    EXPECT_TRUE(LoggedSince(0, "Passagem [1] do cliente [127.0.0.1] falhou, resultado=[11]"));
    EXPECT_FALSE(LoggedSince(0, "do cliente []"));
}

// Like a device, the simulator asks again while the server is not there yet, and finds it once it is.
TEST_F(KavixFleetTest, DiscoveryWaitsForAServerStillStarting) {
    // The port held by the test until the simulator's first request has come to it.
    const int early = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = TestLoopbackAddress(0);
    ASSERT_EQ(bind(early, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    server.UDP_BIND_Port = TestBoundPort(early);
    ProgramProcess sim({KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port",
                        std::to_string(server.UDP_BIND_Port), "--discover", "--timeout-ms", "20000"},
                       tmp / "summary.txt", tmp / "errors.txt");
    char request[64] = {};
    pollfd wait{early, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, KavixTest::kWaitMs), 1);
    EXPECT_EQ(recv(early, request, sizeof(request) - 1, 0), 17);
    close(early);
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(sim.Wait(), 0) << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
}

// Texts of a line's own, with every kind of escape, come back to each device as it sent them.
TEST_F(KavixFleetTest, TextsFromAFileComeBackAsSent) {
    ASSERT_EQ(Start(), 1);
    const std::string texts = tmp / "texts.json";
    {
        std::ofstream out(texts);
        out << R"({"wifi_Senha":"a\"b\\c\/d\te\u00e9","dispName":"Lab\Rede","wifi_SSID":"F\u00e1brica Linha 3",)"
            << R"( "proxy_Password":"Ção\n", "macAddress":"02:5A:00:00:00:\"1"})";
    }
    const std::string record = tmp / "record.jsonl";
    ASSERT_EQ(RunSim({"--devices", "4", "--concurrency", "2", "--texts", texts, "--record", record}), 0)
        << FileContent(tmp / "summary.txt") << FileContent(tmp / "errors.txt");
    const std::vector<std::string> lines = SimRecord(record);
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) {
        EXPECT_EQ(Member(line, "writeback"), "\"match\"");
        const std::string received = line.substr(line.find("\"received\":"));
        for (const char* text : {R"("wifi_Senha":"a\"b\\c\/d\te\u00e9",)", R"("dispName":"Lab\Rede",)",
                                 R"("wifi_SSID":"F\u00e1brica Linha 3",)", R"("proxy_Password":"Ção\n",)",
                                 R"("macAddress":"02:5A:00:00:00:\"1",)"})
            EXPECT_NE(received.find(text), std::string::npos) << text;
    }
    // A text the server cuts to its field does not come back as sent, and the simulator says so.
    {
        std::ofstream out(texts);
        out << R"({"wifi_Senha":")" << std::string(40, 'x') << R"("})";
    }
    EXPECT_EQ(RunSim({"--devices", "1", "--texts", texts, "--record", record}), 1);
    EXPECT_EQ(Member(SimRecord(record).at(0), "mismatched"), R"(["wifi_Senha"])");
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
