// The production server's window on real widgets and loopback sockets: the settings grid, the button
// that starts and stops the server, the status with its counters moved by a datagram and a simulated
// device, the failed start's message, and the hand-over of notifications from session threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "CaptureCsvLines.h"
#include "KavixTestDevice.h"
#include "LoopbackPeer.h"
#include "ProgramProcess.h"
#include "TFMain.h"
#include "TModAppConfig.h"
#include "TZeltoClickArea_Qt.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoMessageBox_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TestMessageBoxClick.h"
#include "TestZeltoHome.h"

namespace {

constexpr const char* kServer = "SOFTWARE\\Zelto\\Kavix\\Server";
constexpr int kWaitMs = 10000;
constexpr const char* kStartedCounters = "UPD: [0] comandos processados - TCP: [0] clientes processados.";

std::string Dword(uint32_t Value) {
    return std::string(reinterpret_cast<const char*>(&Value), sizeof(Value));
}

class ServerWindow : public testing::Test {
  protected:
    void SetUp() override { home.UseIdentity(); }
    void TearDown() override {
        window.reset();
        delete ZTCNF;
        ZTCNF = nullptr;
    }
    // Both servers on 127.0.0.1, the discovery answer naming loopback too. The test holds the
    // sessions' port while it runs; discovery is moved to a port the system chooses once the window
    // has read the settings (UdpPort).
    void UseLoopback(int UdpEnabled = 1) {
        held = std::make_unique<TestHeldPort>();
        port = held->Port();
        ASSERT_NE(port, 0);
        for (const char* key : {"UDP_BIND_Hostname", "TCP_BIND_Hostname", "UDP_REDIRECT_Hostname"})
            TestZeltoHome::Store(kServer, key, ZREG_SZ, "127.0.0.1");
        for (const char* key : {"UDP_BIND_Port", "TCP_BIND_Port", "UDP_REDIRECT_Port"})
            TestZeltoHome::Store(kServer, key, ZREG_DWORD, Dword(static_cast<uint32_t>(port)));
        TestZeltoHome::Store(kServer, "UDP_BIND_Enabled", ZREG_DWORD,
                             Dword(static_cast<uint32_t>(UdpEnabled)));
    }
    // The configuration as start-up makes it (none with WithConfig false), then the window, shown.
    TFMain& Open(bool WithConfig = true) {
        if (WithConfig)
            ZTCNF = new TModAppConfig;
        window = std::make_unique<TFMain>();
        window->prodServer->AuditPath = home / "provisioning.csv";
        if (port != 0)
            window->prodServer->kavixServer.UDP_BIND_Port = 0;
        window->show();
        return *window;
    }
    QString Status() const { return window->lInfoConex->text(); }
    // Where discovery listens while started; 0 when it does not.
    int UdpPort() const { return window->prodServer->kavixServer.BoundPort(CONEXIP_UDP); }
    QString Button() const { return window->lBInfo->text(); }
    // Presses the button; the message box's text, answered with Enter ("" when none came).
    QString Press() { return ClickAndReadMessageBox(window->bMain); }
    // Lets the window's events run until Done or the limit.
    static bool WaitFor(const std::function<bool()>& Done) { return QTest::qWaitFor(Done, kWaitMs); }

    TestZeltoHome home;
    std::unique_ptr<TFMain> window;
    TZeltoMessageBox_Qt presenter;
    std::unique_ptr<TestHeldPort> held;
    int port = 0;
};

}  // namespace

TEST_F(ServerWindow, GridShowsTheSettingsWithTheirDefaults) {
    TFMain& main = Open();
    char hostIP[20] = {};
    ASSERT_EQ(ZTRP.IP_GetMyHostInfo(hostIP, nullptr), 1);
    const QString expected[][2] = {
        {"Log Habilitado", "Nao"},     {"UDP_BIND_Hostname", "0.0.0.0"},  {"UDP_BIND_Port", "4358"},
        {"UDP_BIND_Enabled", "Sim"},   {"UDP_REDIRECT_Hostname", hostIP}, {"UDP_REDIRECT_Port", "4358"},
        {"TCP_BIND_Hostname", hostIP}, {"TCP_BIND_Port", "4358"},         {"TCP_BIND_Enabled", "Sim"},
    };
    ASSERT_EQ(main.grdConf->rowCount(), 9);
    for (int row = 0; row < 9; row++) {
        EXPECT_EQ(main.grdConf->item(row, 0)->text(), expected[row][0]);
        EXPECT_EQ(main.grdConf->item(row, 1)->text(), expected[row][1]) << row;
    }
    EXPECT_EQ(main.grdConfGetValue(2, 0), QString());
    EXPECT_EQ(main.grdConf->horizontalHeaderItem(0)->text(), "Parametro");
    EXPECT_EQ(main.grdConf->horizontalHeaderItem(1)->text(), "Valor");
    EXPECT_EQ(Status(), "Servidor Parado!");
    EXPECT_EQ(Button(), "INICIAR O SERVIDOR");
}

TEST_F(ServerWindow, WithoutSettingsTheGridHasOneRowAndAStartListensNowhere) {
    TFMain& main = Open(false);
    ASSERT_EQ(main.grdConf->rowCount(), 1);
    EXPECT_EQ(main.grdConf->item(0, 0)->text(), "Log Habilitado");
    EXPECT_EQ(main.grdConf->item(0, 1)->text(), "Nao");
    EXPECT_EQ(Press(), "");
    EXPECT_TRUE(Status().endsWith("\nUPD Desabilitado - TCP Desabilitado.")) << Status().toStdString();
}

TEST_F(ServerWindow, ResizingKeepsTheValueColumnFillingTheGrid) {
    TFMain& main = Open();
    for (int width : {700, 900, 640}) {
        main.resize(width, main.height());
        QApplication::processEvents();
        EXPECT_EQ(main.grdConf->columnWidth(1), main.grdConf->width() - (main.grdConf->columnWidth(0) + 30));
    }
}

TEST_F(ServerWindow, StartCountStopAndStartAgain) {
    UseLoopback();
    Open();
    ASSERT_EQ(Press(), "");
    EXPECT_EQ(Button(), "PARAR O SERVIDOR");
    const QStringList lines = Status().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Executando Desde: '") && lines[0].endsWith("'"))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], kStartedCounters);

    EXPECT_NE(DatagramExchange(UdpPort(), "GIVEME_SERVERIPV4").find("\"ServerIPV4\""), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return Status().contains("UPD: [1] comandos processados - TCP: [0]"); }))
        << Status().toStdString();

    ProgramProcess device(
        {KAVIX_DEVICE_SIM_PATH, "--server", "127.0.0.1", "--port", std::to_string(port), "--devices", "1"});
    EXPECT_EQ(device.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Status().contains("TCP: [1] clientes processados."); }))
        << Status().toStdString();

    EXPECT_EQ(Press(), "");
    EXPECT_EQ(Status(), "Servidor Parado!");
    EXPECT_EQ(Button(), "INICIAR O SERVIDOR");
    EXPECT_EQ(CsvLines(home / "provisioning.csv").size(), 2u);

    // Started again on the same port, from zero.
    EXPECT_EQ(Press(), "");
    EXPECT_EQ(Status().split('\n').value(1), kStartedCounters);
    EXPECT_EQ(Press(), "");
}

// A stop with a device in the middle of its pass: the window says it is draining and how many sessions
// are left, and completes the stop once they have ended.
TEST_F(ServerWindow, AStopDrainsTheSessionsInProgress) {
    UseLoopback();
    Open();
    ASSERT_EQ(Press(), "");
    KavixTest::Device device(static_cast<uint16_t>(port));
    ASSERT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
    EXPECT_EQ(Press(), "");
    EXPECT_EQ(Status(), QString::fromUtf8("Encerrando o servidor: aguardando [1] sessões em andamento."));
    EXPECT_FALSE(window->bMain->isEnabled());
    EXPECT_FALSE(KavixTest::Listening(static_cast<uint16_t>(port)));
    device.Close();
    EXPECT_TRUE(WaitFor([&] { return Status() == "Servidor Parado!"; })) << Status().toStdString();
    EXPECT_EQ(Button(), "INICIAR O SERVIDOR");
    EXPECT_TRUE(window->bMain->isEnabled());
    EXPECT_EQ(CsvLines(home / "provisioning.csv").size(), 2u);
}

TEST_F(ServerWindow, ClosingTheWindowStopsTheServer) {
    UseLoopback();
    Open();
    ASSERT_EQ(Press(), "");
    const int discovery = UdpPort();
    ASSERT_NE(discovery, 0);
    window.reset();
    // Nothing listens any more (a second holder can bind beside the test's), and discovery is gone.
    TestHeldPort tcp(static_cast<uint16_t>(port));
    LoopbackPortHolder udp(SOCK_DGRAM, discovery);
    EXPECT_EQ(tcp.Port(), port);
    EXPECT_EQ(udp.Port(), discovery);
}

TEST_F(ServerWindow, DiscoveryDisabled) {
    UseLoopback(0);
    Open();
    ASSERT_EQ(Press(), "");
    EXPECT_EQ(Status().split('\n').value(1), "UPD Desabilitado - TCP: [0] clientes processados.");
}

TEST_F(ServerWindow, AFailedStartShowsItsMessageAndLeavesNothingHalfStarted) {
    UseLoopback();
    Open();
    {
        // The device server's port is taken; the discovery server, started first, is stopped again.
        TestHeldPort taken(static_cast<uint16_t>(port));
        ASSERT_TRUE(taken.Listen());
        // The reason, as the IP layer met it, on a line of its own.
        EXPECT_EQ(Press(),
                  QString::fromUtf8("Falha ao Iniciar o servidor.\no servidor TCP não abriu o endereço "
                                    "127.0.0.1:%1: Address already in use")
                      .arg(port));
        EXPECT_EQ(Status(), "Servidor Parado!");
        EXPECT_EQ(Button(), "INICIAR O SERVIDOR");
        EXPECT_EQ(window->prodServer->kavixServer.serverUDP->ServerRunning, 0);
        EXPECT_EQ(UdpPort(), 0);
    }
    EXPECT_EQ(Press(), "");
    EXPECT_EQ(Button(), "PARAR O SERVIDOR");
    EXPECT_EQ(Press(), "");
}

// However many sessions report at once, the window refreshes at most ten times a second, and what it
// shows last is the latest state.
TEST_F(ServerWindow, NotificationsAreCoalescedAndTheLatestIsShown) {
    UseLoopback();
    TFMain& main = Open();
    ASSERT_EQ(Press(), "");
    TZeltoKavixServer& server = main.prodServer->kavixServer;
    const uint64_t before = main.StatusRefreshes();
    QElapsedTimer elapsed;
    elapsed.start();
    std::atomic<int> running{4};
    std::vector<std::thread> sessions;
    for (int t = 0; t < 4; t++) {
        sessions.emplace_back([&] {
            for (int i = 0; i < 5000; i++) {
                {
                    TZeltoMutex::Guard guard(server.mutexServer);
                    server.CountClientsTCP++;
                }
                TFMain::NotifyStatus(&main);
            }
            running--;
        });
    }
    EXPECT_TRUE(WaitFor([&] { return running == 0; }));
    for (std::thread& session : sessions)
        session.join();
    EXPECT_TRUE(WaitFor([&] { return Status().contains("TCP: [20000] clientes processados."); }))
        << Status().toStdString();
    const uint64_t refreshes = main.StatusRefreshes() - before;
    EXPECT_GE(refreshes, 1u);
    EXPECT_LE(refreshes, static_cast<uint64_t>(elapsed.elapsed() / 100 + 2));
    EXPECT_EQ(Press(), "");
}
