// The device server on loopback: its settings and the LOCALHOST rule, the discovery service, sessions
// in parallel, passes that fail, a stop with a silent device, and a simulated fleet end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "KavixServerFixture.h"
#include "ProgramProcess.h"
#include "TZeltoAppConfig.h"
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
        {"SESSION_MaxPasses", 0, 3},   {"SESSION_MaxPasses", -1, 3},    {"SESSION_MaxPasses", 7, 7},
        {"SESSION_TimeOutSeg", 0, 30}, {"SESSION_TimeOutSeg", -5, 30},  {"SESSION_TimeOutSeg", 3600, 3600},
        {"SESSION_RetryMs", -1, 1000}, {"SESSION_RetryMs", 0, 0},       {"UDP_REDIRECT_Port", 70000, 4358},
        {"TCP_BIND_Port", 0, 4358},    {"UDP_BIND_Port", 65535, 65535}, {"AUDIT_Required", 2, 1},
        {"AUDIT_Required", 0, 0},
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
        {"GIVEME_SERVERIPV4", json},  // after a longer datagram, from another sender
        {"GIVEME", "NO COMMAND"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KavixTest::Datagram(port, c.datagram), c.answer) << c.datagram.substr(0, 40);
    TZeltoMutex::Guard guard(server.mutexServer);
    EXPECT_EQ(server.CountCommandsUDP, std::size(cases));
    // The start, then every datagram.
    EXPECT_EQ(notifications, 1 + static_cast<int>(std::size(cases)));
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
