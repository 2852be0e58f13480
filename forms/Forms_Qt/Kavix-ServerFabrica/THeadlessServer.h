// The production server without its window, for services, scripts and tests: the servers run with
// the saved "Server" settings and the command line's overrides, the status line is printed whenever
// it changes (at most once a second) and told to the service manager, and SIGTERM or SIGINT stops
// the servers as the window's button does: every session ended, the provisioning record complete.
#pragma once

#include <string>

#include "TServerOptions.h"

class TZeltoKavixProdServer;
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
    void PrintStatus(const std::string& Status);

    const TServerOptions& options;
    std::string shown;
};
