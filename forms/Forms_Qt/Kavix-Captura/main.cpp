#include <QApplication>
#include <cstdio>
#include <string>

#include "TCapturaCommandLine.h"
#include "TCaptureAnalyze.h"
#include "TFMain.h"
#include "TFSplashScreen.h"
#include "THeadlessCapture.h"
#include "TModAppConfig.h"
#include "TZeltoApplication_Qt.h"
#include "TZeltoLibApp.h"
#include "TZeltoMessageBox_Qt.h"
#include "TZeltoSignalNotifier_Qt.h"

namespace {

// The windows and their message loop. SIGINT, SIGTERM and SIGHUP end it as the close box does: a
// running capture is stopped first.
void RunWindows(int argc, char** argv) {
    TZeltoApplication_Qt app(argc, argv);
    TZeltoMessageBox_Qt messageBoxes;
    TZeltoSignalNotifier_Qt termination;
    TFMain window;
    QObject::connect(&termination, &TZeltoSignalNotifier_Qt::terminationRequested, &window, [&window] {
        window.StopIfRunning();
        // A signal during the splash ends its modal loop too.
        if (window.FSplashScreen != nullptr)
            window.FSplashScreen->close();
        QApplication::quit();
    });
    window.FormCreate();
    // Made after the main window as the programs always have, and never shown.
    TFSplashScreen splash;
    if (termination.Received() != 0)
        return;
    window.show();
    // Off the window's path: the window is up before any report goes out.
    TZeltoAPP_StartUsageReport();
    TZeltoApplication_Qt::Exec();
    window.StopIfRunning();
}

}  // namespace

int main(int argc, char** argv) {
    const TZeltoAppIdentity identity{"Kavix-Captura", "Kavix - Captura", &TModAppConfig::Create};
    std::string error;
    switch (TCapturaCommandLine::Parse(argc, argv, error)) {
        case TCapturaMode::Help:
            std::fputs(TCapturaCommandLine::Usage(), stdout);
            return 0;
        case TCapturaMode::Version:
            std::printf("%s\n", TCapturaCommandLine::VersionText().c_str());
            return 0;
        case TCapturaMode::UsageError:
            std::fprintf(stderr, "Kavix-Captura: %s\n%s", error.c_str(), TCapturaCommandLine::Usage());
            return 2;
        case TCapturaMode::Headless:
            return THeadlessCapture::Main(argc, argv, identity);
        case TCapturaMode::Analyze:
            return TCaptureAnalyze::Main(argc, argv);
        case TCapturaMode::Once:
            return TZeltoAPP_Main(argc, argv, identity);
        case TCapturaMode::Window:
            break;
    }
    return TZeltoApplication_Qt::RunProgram(argc, argv, identity, TCapturaCommandLine::NoDisplayText(),
                                            &RunWindows);
}
