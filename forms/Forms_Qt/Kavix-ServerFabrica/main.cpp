#include <QApplication>
#include <cstdio>

#include "TFMain.h"
#include "TFSplashScreen.h"
#include "THeadlessServer.h"
#include "TModAppConfig.h"
#include "TServerOptions.h"
#include "TZeltoApplication_Qt.h"
#include "TZeltoLibApp.h"
#include "TZeltoMessageBox_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoSignalNotifier_Qt.h"

namespace {

// The window and its message loop. SIGINT, SIGTERM and SIGHUP end it as the close box does; the
// window's end stops a running server.
void RunWindows(int argc, char** argv) {
    TZeltoApplication_Qt app(argc, argv);
    TZeltoMessageBox_Qt messageBoxes;
    TZeltoSignalNotifier_Qt termination;
    TFMain window;
    QObject::connect(&termination, &TZeltoSignalNotifier_Qt::terminationRequested, &window,
                     [] { QApplication::quit(); });
    // Made after the main window as the programs always have, and never shown.
    TFSplashScreen splash;
    if (termination.Received() != 0)
        return;
    window.show();
    // Off the window's path: the window is up before any report goes out.
    TZeltoAPP_StartUsageReport();
    TZeltoApplication_Qt::Exec();
}

}  // namespace

int main(int argc, char** argv) {
    const TZeltoAppIdentity identity{"Kavix-ServerFabrica", "Kavix - Servidor Produção",
                                     &TModAppConfig::Create};
    TServerOptions options;
    std::string error;
    if (options.Parse(argc, argv, error) != 1) {
        std::fprintf(stderr, "%s: %s\n%s", identity.ModuleName, error.c_str(), TServerOptions::Usage());
        return SERVER_EXIT_USAGE;
    }
    switch (options.RunMode) {
        case TServerOptions::Mode::Help:
            std::fputs(TServerOptions::Usage(), stdout);
            return 0;
        case TServerOptions::Mode::Version:
            std::printf("%s\n", TServerOptions::VersionText().c_str());
            return 0;
        case TServerOptions::Mode::Once:
            return TZeltoAPP_Main(argc, argv, identity);
        case TServerOptions::Mode::Headless:
            // Blocked before any thread exists: the main thread alone takes them, in its wait.
            ZTRP.BlockTerminationSignals();
            return THeadlessServer::Main(options, argc, argv, identity);
        case TServerOptions::Mode::Window:
            break;
    }
    return TZeltoApplication_Qt::RunProgram(argc, argv, identity, TServerOptions::NoDisplayText(),
                                            &RunWindows);
}
