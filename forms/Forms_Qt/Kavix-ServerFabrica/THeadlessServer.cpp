#include "THeadlessServer.h"

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "TZeltoAppConfig.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoKavixProdServer.h"
#include "TZeltoLibApp.h"
#include "TZeltoStopwatch.h"

namespace {

// The status line is looked at this often, and printed when it changed.
constexpr int kStatusSeconds = 1;
// While a stop drains, the sessions left are looked at this often.
constexpr long kDrainTickNs = 200 * 1000 * 1000;
// Connections turned away are told at most this often.
constexpr uint64_t kRefusalTellMs = 60000;

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A closed terminal or a dropped remote session stops the server as cleanly as SIGTERM.
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The status on one line, as a service's status is shown.
std::string OneLine(std::string Status) {
    for (char& c : Status) {
        if (c == '\n')
            c = ' ';
    }
    return Status;
}

void NoNotify(void*) {}

}  // namespace

int THeadlessServer::Main(const TServerOptions& Options, int argc, char** argv,
                          const TZeltoAppIdentity& Identity) {
    // Status lines to a reader that went away must not end the server before its stop.
    signal(SIGPIPE, SIG_IGN);
    TZeltoMemory commandLine;
    commandLine.Add(argc > 1 && argv[1][0] != '-' ? argv[1] : "");
    TZeltoAPP_StartBase(&commandLine, 1, Identity);
    commandLine.Clear();
    int code = SERVER_EXIT_FAILED;
    {
        THeadlessServer headless(Options);
        TZeltoKavixProdServer server;
        if (server.kavixServer.LoadServerConfig(ZTCNF) != 1)
            std::fprintf(stderr,
                         "As configurações do grupo \"Server\" não puderam ser lidas; só as opções "
                         "--tcp e --udp valem.\n");
        headless.ApplyTo(server);
        code = headless.DiscoveryCanNameTheSessions(server.kavixServer) ? headless.Run(server)
                                                                        : SERVER_EXIT_USAGE;
    }
    TZeltoAPP_Destroy();
    return code;
}

void THeadlessServer::ApplyTo(TZeltoKavixProdServer& Server) const {
    TZeltoKavixServer& kavix = Server.kavixServer;
    if (options.Tcp.Given) {
        kavix.TCP_BIND_Hostname = options.Tcp.Host.c_str();
        kavix.TCP_BIND_Port = options.Tcp.Port;
        kavix.TCP_BIND_Enabled = 1;
    }
    if (options.Udp.Given) {
        kavix.UDP_BIND_Hostname = options.Udp.Host.c_str();
        kavix.UDP_BIND_Port = options.Udp.Port;
        kavix.UDP_BIND_Enabled = 1;
    }
    if (options.NoTcp)
        kavix.TCP_BIND_Enabled = 0;
    if (options.NoUdp)
        kavix.UDP_BIND_Enabled = 0;
}

// Discovery tells devices UDP_REDIRECT_Port, set before anything is bound: it cannot name a sessions'
// port the system chooses.
bool THeadlessServer::DiscoveryCanNameTheSessions(const TZeltoKavixServer& Server) {
    if (!Server.UDP_BIND_Enabled || !Server.TCP_BIND_Enabled || Server.TCP_BIND_Port != 0)
        return true;
    std::fprintf(stderr,
                 "Kavix-ServerFabrica: --tcp com a porta 0 e a descoberta UDP ligada: a resposta da "
                 "descoberta daria UDP_REDIRECT_Port (%d), não a porta escolhida pelo sistema; use --no-udp "
                 "ou uma porta.\n",
                 Server.UDP_REDIRECT_Port);
    return false;
}

int THeadlessServer::Run(TZeltoKavixProdServer& Server) {
    // The record's faults and its coming back are said at once, from whichever thread saw them.
    Server.OnRecordNotice = [](const std::string& Text) {
        std::fprintf(stderr, "%s\n", Text.c_str());
        std::fflush(stderr);
    };
    if (Server.Start(&NoNotify, nullptr) != 1)
        return StartFailed(Server);
    // Always, with --quiet too: a port given as 0 is known only from here.
    std::printf("%s\n", AddressLine(Server.kavixServer).c_str());
    std::fflush(stdout);
    PrintStatus(StatusLine(Server));
    sd_notify(0, "READY=1");
    // Off the server's path: it is up before any report goes out.
    TZeltoAPP_StartUsageReport();
    WaitForSignal(Server);
    sd_notify(0, "STOPPING=1");
    Drain(Server);
    if (Server.Stop() != 1) {
        std::fprintf(stderr, "Falha ao parar o servidor.\n");
        return SERVER_EXIT_FAILED;
    }
    char summary[512];
    std::snprintf(
        summary, sizeof(summary),
        "Servidor Parado! Sessões registradas: %llu em '%s'. Dispositivos recusados sem registro: %llu. "
        "Sessões interrompidas pela parada: %u.",
        static_cast<unsigned long long>(Server.Audit.LinesWritten()), Server.Audit.FileName().c_str(),
        static_cast<unsigned long long>(Server.kavixServer.CountRefusedNoRecord), Server.SessionsCut());
    sd_notifyf(0, "STATUS=%s", summary);
    std::printf("%s\n", summary);
    std::fflush(stdout);
    if (Server.Audit.LinesLost() != 0) {
        std::fprintf(stderr, "Sessões não registradas por falha de gravação: %llu.\n",
                     static_cast<unsigned long long>(Server.Audit.LinesLost()));
        return SERVER_EXIT_FAILED;
    }
    return SERVER_EXIT_STOPPED;
}

// Says which server could not open its address and why, as the device server met it; 3, or 1 when
// no address was at fault.
int THeadlessServer::StartFailed(TZeltoKavixProdServer& Server) const {
    const std::string& reason = Server.StartError();
    if (reason.empty()) {
        std::fprintf(stderr, "Falha ao Iniciar o servidor.\n");
        return SERVER_EXIT_FAILED;
    }
    std::fprintf(stderr, "Falha ao Iniciar o servidor: %s.\n", reason.c_str());
    return SERVER_EXIT_BIND;
}

void THeadlessServer::WaitForSignal(TZeltoKavixProdServer& Server) {
    const sigset_t signals = StopSignals();
    const timespec tick{kStatusSeconds, 0};
    for (;;) {
        const int taken = sigtimedwait(&signals, nullptr, &tick);
        if (taken == SIGINT || taken == SIGTERM || taken == SIGHUP)
            return;
        TellRefusals(Server);
        PrintStatus(StatusLine(Server));
    }
}

void THeadlessServer::Drain(TZeltoKavixProdServer& Server) {
    Server.BeginStop();
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(Server.kavixServer.SESSION_DrainSeg);
    const sigset_t signals = StopSignals();
    const timespec tick{0, kDrainTickNs};
    while (Server.SessionsLeft() > 0 && std::chrono::steady_clock::now() < limit) {
        PrintStatus(StatusLine(Server));
        const int taken = sigtimedwait(&signals, nullptr, &tick);
        if (taken == SIGINT || taken == SIGTERM) {
            std::fprintf(stderr, "Parada imediata: %u sessões interrompidas.\n", Server.SessionsLeft());
            Server.CutStop();
            return;
        }
    }
}

std::string THeadlessServer::StatusLine(TZeltoKavixProdServer& Server) const {
    std::string line = OneLine(Server.StatusText());
    const uint64_t refused = Server.kavixServer.RefusedTotal();
    if (refused != 0)
        line += " Conexões recusadas: [" + std::to_string(refused) + "].";
    return line;
}

std::string THeadlessServer::AddressLine(const TZeltoKavixServer& Server) {
    const auto one = [&Server](int Type, int32_t Enabled, const char* Host) {
        if (!Enabled)
            return std::string("desabilitado");
        return std::string(Host != nullptr ? Host : "") + ":" + std::to_string(Server.BoundPort(Type));
    };
    return "Endereços: descoberta UDP " +
           one(CONEXIP_UDP, Server.UDP_BIND_Enabled, Server.UDP_BIND_Hostname) + " - dispositivos TCP " +
           one(CONEXIP_TCP, Server.TCP_BIND_Enabled, Server.TCP_BIND_Hostname) + ".";
}

void THeadlessServer::TellRefusals(TZeltoKavixProdServer& Server) {
    const TZeltoKavixServer& kavix = Server.kavixServer;
    const uint64_t total = kavix.RefusedTotal();
    const uint64_t now = TZeltoStopwatch::GetTickCount();
    if (total == refusalsTold || (refusalsToldMs != 0 && now - refusalsToldMs < kRefusalTellMs))
        return;
    char text[400];
    std::snprintf(
        text, sizeof(text),
        "Conexões recusadas: [%llu] (acima de SESSION_MaxClients: %llu, sem descritores de arquivo: "
        "%llu, sem threads: %llu). O servidor continua atendendo.",
        static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(kavix.Refused(TZeltoRefusal::MaxClients)),
        static_cast<unsigned long long>(kavix.Refused(TZeltoRefusal::NoDescriptors)),
        static_cast<unsigned long long>(kavix.Refused(TZeltoRefusal::NoThread)));
    std::fprintf(stderr, "%s\n", text);
    showDEBUG(DBG_ERROR, __FILE__, "THeadlessServer::TellRefusals", __LINE__, "%s\n", text);
    sd_notifyf(0, "STATUS=%s", text);
    refusalsTold = total;
    refusalsToldMs = now;
    // The next status line tells it again, with the count.
    shown.clear();
}
void THeadlessServer::PrintStatus(const std::string& Status) {
    if (Status == shown)
        return;
    shown = Status;
    sd_notifyf(0, "STATUS=%s", Status.c_str());
    if (options.Quiet)
        return;
    std::printf("%s\n", Status.c_str());
    std::fflush(stdout);
}
