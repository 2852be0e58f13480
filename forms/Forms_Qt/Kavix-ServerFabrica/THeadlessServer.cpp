#include "THeadlessServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "TZeltoAppConfig.h"
#include "TZeltoKavixProdServer.h"
#include "TZeltoLibApp.h"

namespace {

// The status line is looked at this often, and printed when it changed.
constexpr int kStatusSeconds = 1;

// The reason Host:Port cannot be bound now, as the system words it; empty when it can.
std::string BindError(int Type, const char* Host, int Port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = Type;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(Port);
    const int lookup =
        getaddrinfo(Host != nullptr && *Host != 0 ? Host : nullptr, service.c_str(), &hints, &found);
    if (lookup != 0)
        return gai_strerror(lookup);
    std::string error;
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0) {
        error = std::strerror(errno);
    } else if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
               bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        error = std::strerror(errno);
    }
    if (fd >= 0)
        close(fd);
    freeaddrinfo(found);
    return error;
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
        code = headless.Run(server);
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

int THeadlessServer::Run(TZeltoKavixProdServer& Server) {
    // The record's faults and its coming back are said at once, from whichever thread saw them.
    Server.OnRecordNotice = [](const std::string& Text) {
        std::fprintf(stderr, "%s\n", Text.c_str());
        std::fflush(stderr);
    };
    if (Server.Start(&NoNotify, nullptr) != 1)
        return StartFailed(Server);
    PrintStatus(OneLine(Server.StatusText()));
    sd_notify(0, "READY=1");
    // Off the server's path: it is up before any report goes out.
    TZeltoAPP_StartUsageReport();
    WaitForSignal(Server);
    sd_notify(0, "STOPPING=1");
    if (Server.Stop() != 1) {
        std::fprintf(stderr, "Falha ao parar o servidor.\n");
        return SERVER_EXIT_FAILED;
    }
    std::printf(
        "Servidor Parado! Sessões registradas: %llu em '%s'. Dispositivos recusados sem registro: %llu.\n",
        static_cast<unsigned long long>(Server.Audit.LinesWritten()), Server.Audit.FileName().c_str(),
        static_cast<unsigned long long>(Server.kavixServer.CountRefusedNoRecord));
    std::fflush(stdout);
    if (Server.Audit.LinesLost() != 0) {
        std::fprintf(stderr, "Sessões não registradas por falha de gravação: %llu.\n",
                     static_cast<unsigned long long>(Server.Audit.LinesLost()));
        return SERVER_EXIT_FAILED;
    }
    return SERVER_EXIT_STOPPED;
}

// Says which server could not open its address and why; 3, or 1 when no address was at fault.
int THeadlessServer::StartFailed(TZeltoKavixProdServer& Server) const {
    const TZeltoKavixServer& kavix = Server.kavixServer;
    // In the order the device server starts them.
    const struct {
        const char* name;
        int enabled;
        int type;
        const char* host;
        int port;
    } servers[] = {
        {"UDP", kavix.UDP_BIND_Enabled, SOCK_DGRAM, kavix.UDP_BIND_Hostname, kavix.UDP_BIND_Port},
        {"TCP", kavix.TCP_BIND_Enabled, SOCK_STREAM, kavix.TCP_BIND_Hostname, kavix.TCP_BIND_Port},
    };
    for (const auto& server : servers) {
        if (server.enabled == 0)
            continue;
        const std::string error = BindError(server.type, server.host, server.port);
        if (!error.empty()) {
            std::fprintf(stderr,
                         "Falha ao Iniciar o servidor: o servidor %s não abriu o endereço %s:%d: %s.\n",
                         server.name, server.host != nullptr ? server.host : "", server.port, error.c_str());
            return SERVER_EXIT_BIND;
        }
    }
    std::fprintf(stderr, "Falha ao Iniciar o servidor.\n");
    return SERVER_EXIT_FAILED;
}

void THeadlessServer::WaitForSignal(TZeltoKavixProdServer& Server) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A closed terminal or a dropped remote session stops the server as cleanly as SIGTERM.
    sigaddset(&signals, SIGHUP);
    const timespec tick{kStatusSeconds, 0};
    for (;;) {
        const int taken = sigtimedwait(&signals, nullptr, &tick);
        if (taken == SIGINT || taken == SIGTERM || taken == SIGHUP)
            return;
        PrintStatus(OneLine(Server.StatusText()));
    }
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
