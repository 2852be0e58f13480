// The production server without its window, for services, scripts and tests: the servers run with
// the saved "Server" settings and the command line's overrides, the status line is printed whenever
// it changes (at most once a second) and told to the service manager, and SIGTERM, SIGINT or SIGHUP
// stops the servers as the window's button does: discovery and accepting stop at once, the sessions
// running finish their pass (up to SESSION_DrainSeg), the provisioning record is complete. A second
// SIGTERM or SIGINT during that wait cuts the sessions left at once.
#pragma once

#include <cstdint>
#include <string>

#include "TServerOptions.h"

class TZeltoKavixProdServer;
class TZeltoKavixServer;
struct TZeltoAppIdentity;

// Exit codes of the headless mode.
constexpr int SERVER_EXIT_STOPPED = 0;
constexpr int SERVER_EXIT_FAILED = 1;
constexpr int SERVER_EXIT_USAGE = 2;
constexpr int SERVER_EXIT_BIND = 3;

class THeadlessServer {
  public:
    explicit THeadlessServer(const TServerOptions& Options) : options(Options) {}

    // The program in headless mode: start-up, the servers until a signal, shutdown; the exit code.
    // SIGINT and SIGTERM must be blocked before any thread started (ZTRP.BlockTerminationSignals).
    static int Main(const TServerOptions& Options, int argc, char** argv, const TZeltoAppIdentity& Identity);
    // Runs Server with the settings it holds (loaded and overridden) until a signal; the exit code.
    int Run(TZeltoKavixProdServer& Server);
    // Puts the command line's overrides into the device server's settings.
    void ApplyTo(TZeltoKavixProdServer& Server) const;

  private:
    int StartFailed(TZeltoKavixProdServer& Server) const;
    void WaitForSignal(TZeltoKavixProdServer& Server);
    // Lets the sessions finish their pass; a second SIGINT or SIGTERM cuts them.
    void Drain(TZeltoKavixProdServer& Server);
    // The status on one line, with the connections turned away when there were any.
    std::string StatusLine(TZeltoKavixProdServer& Server) const;
    // Where the servers listen, ports as bound (a port given as 0 is the system's choice):
    // "Endereços: descoberta UDP 127.0.0.1:40000 - dispositivos TCP 127.0.0.1:4358."
    static std::string AddressLine(const TZeltoKavixServer& Server);
    // False, with the reason on the standard error, when the sessions' port is left to the system
    // while discovery runs: its answer could not name that port.
    static bool DiscoveryCanNameTheSessions(const TZeltoKavixServer& Server);
    void PrintStatus(const std::string& Status);
    // Connections turned away since the last word about them: told on the standard error, in the log
    // and in the status, at most once a minute.
    void TellRefusals(TZeltoKavixProdServer& Server);

    const TServerOptions& options;
    std::string shown;
    uint64_t refusalsTold = 0;
    uint64_t refusalsToldMs = 0;
};
