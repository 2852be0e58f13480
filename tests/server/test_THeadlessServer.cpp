// The production server run headless as a service runs it: a simulated fleet provisioned on loopback,
// SIGTERM, and the provisioning record checked line by line; a port in use; the overrides.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "CaptureCsvLines.h"
#include "FileWait.h"
#include "IdleConnections.h"
#include "LoopbackPeer.h"
#include "ProgramProcess.h"
#include "TestZeltoHome.h"

namespace {

constexpr const char* kServer = "SOFTWARE\\Zelto\\Kavix\\Server";

std::vector<std::string> Fields(const std::string& Line) {
    std::vector<std::string> fields;
    std::istringstream in(Line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    return fields;
}

// The text of the first member Key in Json ("" when none); the device's JSON has no escapes.
std::string Member(const std::string& Json, const std::string& Key) {
    const std::string open = "\"" + Key + "\":\"";
    const size_t start = Json.find(open);
    if (start == std::string::npos)
        return "";
    const size_t from = start + open.size();
    return Json.substr(from, Json.find('"', from) - from);
}

// Every file below Folder, concatenated.
std::string EverythingBelow(const std::string& Folder) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
        if (entry.is_regular_file())
            all += FileContent(entry.path().string());
    }
    return all;
}

// Each device of the fleet's record has its line, with what it reported before the factory values
// replaced it; none of its secrets is anywhere the program wrote.
void CheckAgainstFleet(const std::string& Record,
                       const std::map<std::string, std::vector<std::string>>& ByMac, const std::string& Home,
                       const std::string& Printed) {
    const std::string written = EverythingBelow(Home) + Printed;
    int devices = 0;
    for (const std::string& line : CsvLines(Record)) {
        devices++;
        const std::string sent = line.substr(line.find("\"sent\":"));
        const auto found = ByMac.find(Member(sent, "macAddress"));
        ASSERT_NE(found, ByMac.end()) << line;
        const std::vector<std::string>& fields = found->second;
        EXPECT_EQ(fields[4], Member(sent, "versaoAtualizador"));
        EXPECT_EQ(fields[5], Member(sent, "versaoFirmware"));
        EXPECT_EQ(fields[6], Member(sent, "versaoHardware"));
        EXPECT_NE(sent.find("\"KavixModelo\":" + fields[3]), std::string::npos) << fields[3];
        for (const char* secret : {"wifi_Senha", "proxy_Password", "DeviceToken"}) {
            const std::string value = Member(sent, secret);
            ASSERT_GE(value.size(), 6u) << secret;
            EXPECT_EQ(written.find(value), std::string::npos) << secret << " " << value;
        }
    }
    EXPECT_EQ(devices, static_cast<int>(ByMac.size()));
}

// While it lives, programs started get at most Limit of Resource (RLIMIT_NOFILE: descriptors,
// RLIMIT_NPROC: tasks of their user).
class ResourceLimit {
  public:
    ResourceLimit(int Resource, rlim_t Limit) : resource(Resource) {
        getrlimit(resource, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = Limit;
        setrlimit(resource, &lowered);
    }
    ~ResourceLimit() { setrlimit(resource, &saved); }
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;

  private:
    int resource;
    rlimit saved{};
};

class HeadlessServer : public testing::Test {
  protected:
    void SetUp() override {
        // The sessions' port is held by the test for its whole run (the server binds it all the same);
        // discovery is given port 0 and the test reads the port the server got from its address line.
        held = std::make_unique<TestHeldPort>();
        port = held->Port();
        ASSERT_NE(port, 0);
        // The discovery answer names loopback and the test's port, never this computer's address.
        TestZeltoHome::Store(kServer, "UDP_REDIRECT_Hostname", ZREG_SZ, "127.0.0.1");
        const auto number = static_cast<uint32_t>(port);
        TestZeltoHome::Store(kServer, "UDP_REDIRECT_Port", ZREG_DWORD,
                             std::string(reinterpret_cast<const char*>(&number), sizeof(number)));
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
    // The server's first words on standard output Out say where discovery listens; 0 when they did
    // not come.
    static int DiscoveryPort(const std::string& Out) {
        const std::string said = "Endereços: descoberta UDP 127.0.0.1:";
        if (!WaitForFileText(Out, said))
            return 0;
        const std::string text = FileContent(Out);
        return std::atoi(text.c_str() + text.find(said) + said.size());
    }
    std::vector<std::string> Fleet(std::vector<std::string> More) const {
        std::vector<std::string> args{KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port",
                                      std::to_string(port)};
        args.insert(args.end(), More.begin(), More.end());
        return args;
    }
    std::string AuditPath() const { return home / "Kavix/Fabrica/provisioning.csv"; }

    TestZeltoHome home;
    std::unique_ptr<TestHeldPort> held;
    int port = 0;
};

}  // namespace

TEST_F(HeadlessServer, ProvisionsAFleetAndCompletesTheRecordOnSIGTERM) {
    // With the debug log on at its default levels, so that what it writes is checked for secrets too.
    const uint32_t on = 1;
    TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\Log", "LOG_Enabled", ZREG_DWORD,
                         std::string(reinterpret_cast<const char*>(&on), sizeof(on)));
    TestTempDir files;
    const std::string out = files / "out";
    const std::string err = files / "err";
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--udp", "127.0.0.1:0"}, out,
                          err);
    ASSERT_TRUE(WaitForFileText(out, "UPD: [0] comandos processados - TCP: [0] clientes processados."))
        << FileContent(out) << FileContent(err);
    const int udp = DiscoveryPort(out);
    ASSERT_NE(udp, 0) << FileContent(out);
    EXPECT_NE(FileContent(out).find(" - dispositivos TCP " + Address() + ".\n"), std::string::npos)
        << FileContent(out);

    // Discovery on the port the server was given, the sessions on the port its answer names.
    const std::string record = files / "devices.jsonl";
    ProgramProcess fleet({KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port", std::to_string(udp),
                          "--devices", "50", "--concurrency", "10", "--discover", "--record", record});
    EXPECT_EQ(fleet.Wait(), 0);
    EXPECT_TRUE(WaitForFileText(out, "TCP: [50] clientes processados.")) << FileContent(out);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(err);
    EXPECT_NE(FileContent(out).find("Servidor Parado! Sessões registradas: 50"), std::string::npos)
        << FileContent(out);

    const std::vector<std::string> lines = CsvLines(AuditPath());
    ASSERT_EQ(lines.size(), 51u) << FileContent(AuditPath());
    EXPECT_EQ(lines[0],
              "time,peer,macAddress,KavixModelo,versaoAtualizador,versaoFirmware,versaoHardware,"
              "SEND_KAVIXINFO,SET_CONFIG_FABRICA,RESTART,passes,duration_ms");
    std::map<std::string, std::vector<std::string>> byMac;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::vector<std::string> fields = Fields(lines[i]);
        ASSERT_EQ(fields.size(), 12u) << lines[i];
        EXPECT_EQ(fields[1], "127.0.0.1");
        EXPECT_EQ(fields[7] + fields[8] + fields[9] + fields[10], "0001") << lines[i];
        // Three commands and their answers over loopback take well over 10 microseconds.
        EXPECT_GT(std::stod(fields[11]), 0.01) << lines[i];
        byMac[fields[2]] = fields;
    }
    EXPECT_EQ(byMac.size(), 50u);
    CheckAgainstFleet(record, byMac, home.path, FileContent(out) + FileContent(err));
}

// A stop lets the devices in the middle of their pass finish it: each is read, configured and
// restarted, and the record says so; nothing new is let in meanwhile.
TEST_F(HeadlessServer, AStopLetsThePassesInProgressFinish) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TestHeldPort fresh;
        port = fresh.Port();
        TestTempDir files;
        const std::string out = files / "out";
        const std::string err = files / "err";
        std::filesystem::remove(AuditPath());
        ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--no-udp"}, out, err);
        ASSERT_TRUE(WaitForFileText(out, "TCP: [0] clientes processados.")) << FileContent(err);
        // Every answer comes 300 ms late: a pass takes about a second.
        ProgramProcess fleet(
            Fleet({"--devices", "10", "--concurrency", "10", "--slow", "300", "--timeout-ms", "20000"}),
            files / "fleet.out", files / "fleet.err");
        ASSERT_TRUE(WaitForFileText(out, "TCP: [10] clientes processados.")) << FileContent(out);
        server.Signal(signal);
        EXPECT_EQ(server.Wait(), 0) << FileContent(err);
        EXPECT_EQ(fleet.Wait(), 0) << FileContent(files / "fleet.out") << FileContent(files / "fleet.err");
        EXPECT_NE(FileContent(out).find("Sessões registradas: 10 "), std::string::npos) << FileContent(out);
        EXPECT_NE(FileContent(out).find("Sessões interrompidas pela parada: 0."), std::string::npos);
        const std::vector<std::string> lines = CsvLines(AuditPath());
        ASSERT_EQ(lines.size(), 11u) << FileContent(AuditPath());
        for (size_t i = 1; i < lines.size(); i++) {
            const std::vector<std::string> fields = Fields(lines[i]);
            ASSERT_EQ(fields.size(), 12u) << lines[i];
            EXPECT_EQ(fields[7] + fields[8] + fields[9] + fields[10], "0001") << lines[i];
        }
    }
}

// Devices that never answer hold the drain until its limit; a second SIGTERM cuts them at once, and
// the record says which command they were cut in.
TEST_F(HeadlessServer, ASecondSignalCutsTheDrain) {
    TestTempDir files;
    const std::string out = files / "out";
    const std::string err = files / "err";
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--no-udp"}, out, err);
    ASSERT_TRUE(WaitForFileText(out, "TCP: [0] clientes processados.")) << FileContent(err);
    ProgramProcess fleet(Fleet(
        {"--devices", "4", "--concurrency", "4", "--silent-at", "SEND_KAVIXINFO", "--timeout-ms", "20000"}));
    ASSERT_TRUE(WaitForFileText(out, "TCP: [4] clientes processados.")) << FileContent(out);
    const auto before = std::chrono::steady_clock::now();
    server.Signal(SIGTERM);
    ASSERT_TRUE(WaitForFileText(out, "Encerrando o servidor: aguardando [4] sessões em andamento."))
        << FileContent(out);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(err);
    // Well before the drain's 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
    EXPECT_NE(FileContent(out).find("Sessões interrompidas pela parada: 4."), std::string::npos)
        << FileContent(out);
    const std::vector<std::string> lines = CsvLines(AuditPath());
    ASSERT_EQ(lines.size(), 5u) << FileContent(AuditPath());
    for (size_t i = 1; i < lines.size(); i++)
        EXPECT_EQ(Fields(lines[i])[7], "11") << lines[i];
}

// Idle connections do not keep real devices out: with 900 held open, 100 devices are provisioned;
// with 3,000 the server turns the ones beyond SESSION_MaxClients away, says so, and keeps running.
TEST_F(HeadlessServer, IdleConnectionsDoNotKeepDevicesOut) {
    TestTempDir files;
    const std::string out = files / "out";
    const std::string err = files / "err";
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--no-udp"}, out, err);
    ASSERT_TRUE(WaitForFileText(out, "TCP: [0] clientes processados.")) << FileContent(err);
    {
        IdleConnections idle(port, 900);
        ASSERT_EQ(idle.Opened(), 900u);
        ProgramProcess fleet(Fleet({"--devices", "100", "--concurrency", "20", "--timeout-ms", "20000"}),
                             files / "fleet.out", files / "fleet.err");
        EXPECT_EQ(fleet.Wait(), 0) << FileContent(files / "fleet.out");
        IdleConnections more(port, 2100);
        EXPECT_TRUE(WaitForFileText(err, "Conexões recusadas: [")) << FileContent(err);
        EXPECT_NE(FileContent(err).find("acima de SESSION_MaxClients: "), std::string::npos)
            << FileContent(err);
        EXPECT_TRUE(WaitForFileText(out, "Conexões recusadas: [")) << FileContent(out);
        EXPECT_EQ(kill(server.Pid(), 0), 0);
    }
    // With the idle connections gone (their sessions take a moment to end), devices are served again.
    bool served = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!served && std::chrono::steady_clock::now() < limit) {
        ProgramProcess fleet(Fleet({"--devices", "5", "--concurrency", "5", "--timeout-ms", "20000"}));
        served = fleet.Wait() == 0;
    }
    EXPECT_TRUE(served);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(err);
}

// Out of descriptors: the connections the server cannot take are turned away at once (not left
// waiting), counted and told on the standard error; the server recovers by itself.
TEST_F(HeadlessServer, OutOfDescriptorsTurnsConnectionsAwayAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker of that build probes an object's type through a pipe; in a
    // process out of descriptors the pipe cannot open and it ends the server with a false error.
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    TestTempDir files;
    const std::string out = files / "out";
    const std::string err = files / "err";
    std::unique_ptr<ProgramProcess> server;
    {
        ResourceLimit limit(RLIMIT_NOFILE, 64);
        server = std::make_unique<ProgramProcess>(
            std::vector<std::string>{ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--no-udp"}, out,
            err);
    }
    ASSERT_TRUE(WaitForFileText(out, "TCP: [0] clientes processados.")) << FileContent(err);
    {
        IdleConnections idle(port, 150);
        EXPECT_TRUE(WaitForFileText(err, "sem descritores de arquivo: ")) << FileContent(err);
        EXPECT_NE(FileContent(err).find("O servidor continua atendendo."), std::string::npos);
        EXPECT_EQ(kill(server->Pid(), 0), 0);
    }
    ProgramProcess fleet(Fleet({"--devices", "5", "--concurrency", "5", "--timeout-ms", "20000"}));
    EXPECT_EQ(fleet.Wait(), 0);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(), 0) << FileContent(err);
}

namespace {

// The tasks (processes and threads) of user Uid on this computer: what RLIMIT_NPROC counts.
int TasksOfUser(uid_t Uid) {
    int tasks = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::istringstream status(FileContent(entry.path() / "status"));
        uid_t real = static_cast<uid_t>(-1);
        int threads = 0;
        for (std::string line; std::getline(status, line);) {
            std::sscanf(line.c_str(), "Uid: %u", &real);
            std::sscanf(line.c_str(), "Threads: %d", &threads);
        }
        if (real == Uid)
            tasks += threads;
    }
    return tasks;
}

}  // namespace

// No thread left for a new device (the user's process limit reached): the connection is turned away
// and counted as such, the server goes on, and once threads are free again devices are provisioned.
// The limit holds for a user other than root, so a root test runs the server as "nobody".
TEST_F(HeadlessServer, OutOfThreadsTurnsConnectionsAwayAndRecovers) {
    TestTempDir files;
    const std::string out = files / "out";
    const std::string err = files / "err";
    std::vector<std::string> args{ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--no-udp"};
    if (geteuid() == 0) {
        // Its home is the test's: made writable for it.
        std::filesystem::permissions(home.path, std::filesystem::perms::all);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    // The tasks the server runs when idle, from a first run.
    int serverTasks = 0;
    {
        ProgramProcess first(args, out, err);
        ASSERT_TRUE(WaitForFileText(out, "TCP: [0] clientes processados.")) << FileContent(err);
        serverTasks = TasksOfUser(user);
        first.Signal(SIGTERM);
        ASSERT_EQ(first.Wait(), 0) << FileContent(err);
        serverTasks -= TasksOfUser(user);
    }
    ASSERT_GT(serverTasks, 0);
    // Room for two sessions beyond what the server's user runs with the server idle.
    std::unique_ptr<ProgramProcess> started;
    {
        ResourceLimit limit(RLIMIT_NPROC, static_cast<rlim_t>(TasksOfUser(user) + serverTasks + 2));
        started = std::make_unique<ProgramProcess>(args, out, err);
    }
    ProgramProcess& server = *started;
    ASSERT_TRUE(WaitForFileText(out, "TCP: [0] clientes processados.", 10000)) << FileContent(err);
    const int idleTasks = TasksOfUser(user);
    {
        IdleConnections idle(port, 20);
        EXPECT_TRUE(WaitForFileText(err, "sem threads: ")) << FileContent(err);
        EXPECT_EQ(FileContent(err).find("sem threads: 0)"), std::string::npos) << FileContent(err);
        EXPECT_NE(FileContent(err).find("O servidor continua atendendo."), std::string::npos);
        EXPECT_EQ(kill(server.Pid(), 0), 0);
    }
    // Every connection was taken, as a session or turned away (those still queued were closed by
    // then), and the sessions' threads have ended.
    const auto taken = [&] {
        const std::string text = FileContent(out);
        const size_t at = text.rfind("TCP: [");
        unsigned sessions = 0, refused = 0;
        return at != std::string::npos &&
               std::sscanf(text.c_str() + at, "TCP: [%u] clientes processados. Conexões recusadas: [%u]",
                           &sessions, &refused) == 2 &&
               sessions + refused == 20;
    };
    EXPECT_TRUE(WaitUntil(taken, 20000)) << FileContent(out);
    EXPECT_TRUE(WaitUntil([&] { return TasksOfUser(user) <= idleTasks; }, 10000));
    ProgramProcess fleet(Fleet({"--devices", "5", "--concurrency", "1", "--timeout-ms", "20000"}),
                         files / "fleet.out", files / "fleet.err");
    EXPECT_EQ(fleet.Wait(), 0) << FileContent(files / "fleet.out") << FileContent(files / "fleet.err");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(err);
}

// A sessions' port left to the system cannot be named by discovery, whose answer is made before it is
// bound: refused as a usage error, with the way out; with discovery off it is taken.
TEST_F(HeadlessServer, ASessionsPortOfZeroNeedsDiscoveryOff) {
    TestTempDir files;
    ProgramProcess refused({ZELTO_TEST_SERVER, "--headless", "--tcp", "127.0.0.1:0", "--udp", "127.0.0.1:0"},
                           files / "out", files / "err");
    EXPECT_EQ(refused.Wait(), 2);
    EXPECT_NE(FileContent(files / "err").find("use --no-udp ou uma porta"), std::string::npos)
        << FileContent(files / "err");
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--tcp", "127.0.0.1:0", "--no-udp"},
                          files / "out", files / "err");
    ASSERT_TRUE(WaitForFileText(files / "out",
                                "Endereços: descoberta UDP desabilitado - dispositivos TCP 127.0.0.1:"))
        << FileContent(files / "err");
    EXPECT_EQ(FileContent(files / "out").find("127.0.0.1:0."), std::string::npos)
        << FileContent(files / "out");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(files / "err");
}

TEST_F(HeadlessServer, APortInUseIsNamedWithItsReasonAndExits3) {
    LoopbackPortHolder taken(SOCK_STREAM);
    port = taken.Port();
    ASSERT_NE(port, 0);
    TestTempDir files;
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--no-udp", "--tcp", Address()}, files / "out",
                          files / "err");
    EXPECT_EQ(server.Wait(), 3);
    const std::string err = FileContent(files / "err");
    EXPECT_NE(err.find("TCP"), std::string::npos) << err;
    EXPECT_NE(err.find(Address()), std::string::npos) << err;
    EXPECT_NE(err.find("Address already in use"), std::string::npos) << err;
}

// Started as a service: it tells the service manager when it is ready and what its status is, and
// prints no status line with --quiet.
TEST_F(HeadlessServer, TellsTheServiceManagerAndStopsOnSIGINT) {
    TestTempDir files;
    const std::string socketPath = files / "notify";
    const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--quiet", "--no-udp", "--tcp", Address()},
                          files / "out", files / "err");
    unsetenv("NOTIFY_SOCKET");
    std::string told;
    pollfd wait{manager, POLLIN, 0};
    while (told.find("READY=1") == std::string::npos && poll(&wait, 1, 10000) == 1) {
        char message[512];
        const ssize_t got = recv(manager, message, sizeof(message), 0);
        if (got > 0)
            told.append(message, static_cast<size_t>(got)).append("|");
    }
    EXPECT_NE(told.find("STATUS=Executando Desde: '"), std::string::npos) << told;
    EXPECT_NE(told.find("' UPD Desabilitado - TCP: [0] clientes processados.|READY=1"), std::string::npos)
        << told;
    // Ready means listening; the discovery server was left off, and --quiet keeps the addresses.
    EXPECT_EQ(TestHeldPort(static_cast<uint16_t>(port)).Port(), 0);
    EXPECT_NE(FileContent(files / "out")
                  .find("Endereços: descoberta UDP desabilitado - dispositivos TCP " + Address() + ".\n"),
              std::string::npos)
        << FileContent(files / "out");
    server.Signal(SIGINT);
    // The stop is told too, and the last status is its summary.
    told.clear();
    while (told.find("STATUS=Servidor Parado!") == std::string::npos && poll(&wait, 1, 10000) == 1) {
        char message[512];
        const ssize_t got = recv(manager, message, sizeof(message), 0);
        if (got > 0)
            told.append(message, static_cast<size_t>(got)).append("|");
    }
    close(manager);
    EXPECT_NE(told.find("STOPPING=1|"), std::string::npos) << told;
    EXPECT_NE(told.find("STATUS=Servidor Parado! Sessões registradas: 0 "), std::string::npos) << told;
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(FileContent(files / "out").find("Executando"), std::string::npos) << FileContent(files / "out");
}

// A settings store that cannot be read leaves every "Server" setting on its real default: the
// discovery answer names port 4358 and a real address, and the notice says the defaults are in use.
TEST_F(HeadlessServer, ADamagedStoreRunsOnTheRealDefaults) {
    home.File("registry.db", "\x7f\x13\x00garbage" + std::string(8192, 'x'));
    TestTempDir files;
    ProgramProcess server({ZELTO_TEST_SERVER, "--headless", "--tcp", Address(), "--udp", "127.0.0.1:0"},
                          files / "out", files / "err");
    const int udp = DiscoveryPort(files / "out");
    ASSERT_NE(udp, 0) << FileContent(files / "out") << FileContent(files / "err");
    const std::string answer = DatagramExchange(udp, "GIVEME_SERVERIPV4");
    EXPECT_NE(answer.find("\"ServerPort\":4358}"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("INVALID_FIELD"), std::string::npos) << answer;
    EXPECT_EQ(answer.rfind("{\"ServerIPV4\":\"", 0), 0u) << answer;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_NE(FileContent(files / "err").find("As configurações padrão estão em uso"), std::string::npos)
        << FileContent(files / "err");
}

namespace {

// The MACs of the devices of a fleet's record that were sent the factory configuration.
std::set<std::string> ConfiguredDevices(const std::string& FleetRecord) {
    std::set<std::string> configured;
    for (const std::string& line : CsvLines(FleetRecord)) {
        if (line.find("\"SET_CONFIG_FABRICA\"") != std::string::npos)
            configured.insert(Member(line, "macAddress"));
    }
    return configured;
}

// The MACs that have a line in the provisioning record.
std::set<std::string> RecordedDevices(const std::string& Record) {
    std::set<std::string> recorded;
    const std::vector<std::string> lines = CsvLines(Record);
    for (size_t i = 1; i < lines.size(); i++)
        recorded.insert(Fields(lines[i]).at(2));
    return recorded;
}

// Runs a fleet of Devices straight at the device server (no discovery); its record goes to Record.
void RunFleet(int Port, int Devices, const std::string& Record) {
    ProgramProcess fleet({KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port", std::to_string(Port),
                          "--devices", std::to_string(Devices), "--concurrency", "4", "--timeout-ms", "10000",
                          "--record", Record});
    fleet.Wait();
}

bool RunAsRoot() {
    return geteuid() == 0;
}

}  // namespace

// The record's folder cannot be written (a read-only mount as root, else a folder where the file
// goes): the server says so with the path and the reason, answers no discovery, configures no device
// and counts those it turned away; once the folder can be written it resumes by itself and says so.
TEST_F(HeadlessServer, ARecordThatCannotBeOpenedTurnsDevicesAwayUntilItCanBe) {
    TestTempDir files;
    const std::string folder = home / "Kavix/Fabrica";
    std::filesystem::create_directories(folder);
    std::vector<std::string> args = {ZELTO_TEST_SERVER, "--headless", "--tcp",
                                     Address(),         "--udp",      "127.0.0.1:0"};
    std::string reason = "Is a directory";
    if (RunAsRoot()) {
        // The mount lives in the server's own mount namespace and goes with it.
        args.insert(args.begin(),
                    {"/usr/bin/unshare", "-m", "sh", "-c",
                     "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && "
                     "exec \"$@\"",
                     "sh", folder});
        reason = "Read-only file system";
    } else {
        std::filesystem::create_directories(AuditPath());
    }
    ProgramProcess server(args, files / "out", files / "err");
    const std::string said = "Registro de provisionamento '" + AuditPath() +
                             "' parado: não foi possível abrir o arquivo: " + reason +
                             ". Nenhum dispositivo será configurado";
    ASSERT_TRUE(WaitForFileText(files / "err", said)) << FileContent(files / "err");
    ASSERT_TRUE(WaitForFileText(files / "out", "REGISTRO PARADO '" + AuditPath() + "'"))
        << FileContent(files / "out");
    const int udp = DiscoveryPort(files / "out");
    ASSERT_NE(udp, 0) << FileContent(files / "out");
    EXPECT_EQ(DatagramExchange(udp, "GIVEME_SERVERIPV4", 300), "");

    RunFleet(port, 8, files / "refused.jsonl");
    EXPECT_EQ(ConfiguredDevices(files / "refused.jsonl").size(), 0u) << FileContent(files / "refused.jsonl");
    EXPECT_EQ(CsvLines(files / "refused.jsonl").size(), 8u);
    EXPECT_TRUE(WaitForFileText(files / "out", "dispositivos recusados: [8].")) << FileContent(files / "out");

    // Writable again: within a retry period the record works and the devices are configured.
    if (RunAsRoot()) {
        ProgramProcess remount({"/usr/bin/nsenter", "-t", std::to_string(server.Pid()), "-m", "mount", "-o",
                                "remount,bind,rw", folder});
        ASSERT_EQ(remount.Wait(), 0);
    } else {
        std::filesystem::remove(AuditPath());
    }
    ASSERT_TRUE(
        WaitForFileText(files / "err", "' voltou a ser gravado; os dispositivos voltam a ser configurados."))
        << FileContent(files / "err");
    EXPECT_NE(DatagramExchange(udp, "GIVEME_SERVERIPV4"), "");
    RunFleet(port, 5, files / "provisioned.jsonl");
    EXPECT_EQ(ConfiguredDevices(files / "provisioned.jsonl").size(), 5u);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(files / "err");
    EXPECT_EQ(RecordedDevices(AuditPath()), ConfiguredDevices(files / "provisioned.jsonl"));
    EXPECT_NE(
        FileContent(files / "out")
            .find("Sessões registradas: 5 em '" + AuditPath() + "'. Dispositivos recusados sem registro: 8."),
        std::string::npos)
        << FileContent(files / "out");
}

// The disk fills while devices are provisioned: room for the lines under way is set aside before a
// device is configured, so every device that was configured has its line, and the rest are turned
// away with the reason said.
TEST_F(HeadlessServer, AFullDiskConfiguresNoDeviceItCannotRecord) {
    if (!RunAsRoot())
        GTEST_SKIP() << "a full disk is a small tmpfs, which only root can mount";
    TestTempDir files;
    const std::string folder = home / "Kavix/Fabrica";
    std::filesystem::create_directories(folder);
    // 1 MiB, of which 264 KiB stay free: the room set aside and a few dozen lines.
    ProgramProcess server(
        {"/usr/bin/unshare", "-m", "sh", "-c",
         "mount -t tmpfs -o size=1m tmpfs \"$1\" && head -c 778240 /dev/zero > \"$1/filler\" && "
         "shift && exec \"$@\"",
         "sh", folder, ZELTO_TEST_SERVER, "--headless", "--no-udp", "--tcp", Address()},
        files / "out", files / "err");
    ASSERT_TRUE(WaitForFileText(files / "out", "clientes processados.")) << FileContent(files / "err");
    RunFleet(port, 150, files / "fleet.jsonl");
    ASSERT_TRUE(WaitForFileText(files / "err",
                                "' parado: não foi possível reservar espaço no arquivo: No space "
                                "left on device."))
        << FileContent(files / "err");
    const std::set<std::string> configured = ConfiguredDevices(files / "fleet.jsonl");
    EXPECT_GT(configured.size(), 10u);
    EXPECT_LT(configured.size(), 150u);
    // The record is read inside the server's namespace, before it goes.
    const std::string copy = files / "record.csv";
    ProgramProcess reader(
        {"/usr/bin/nsenter", "-t", std::to_string(server.Pid()), "-m", "cp", AuditPath(), copy});
    ASSERT_EQ(reader.Wait(), 0);
    EXPECT_EQ(RecordedDevices(copy), configured);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0) << FileContent(files / "err");
    const std::string refused = std::to_string(150 - configured.size());
    EXPECT_NE(FileContent(files / "out").find("Dispositivos recusados sem registro: " + refused + "."),
              std::string::npos)
        << FileContent(files / "out");
}
