#include "TZeltoApplication_Qt.h"

#include <QLibraryInfo>
#include <cstdio>
#include <utility>

#include "TZeltoDisplay_Qt.h"
#include "TZeltoLibApp.h"
#include "TZeltoRotPadroes.h"

TZeltoApplication_Qt::TZeltoApplication_Qt(int& argc, char** argv) : QApplication(argc, argv) {
    // The platform is up: Qt's fatal messages are Qt's again.
    TZeltoDisplay_Qt::PlatformStarted();
    // The programs speak Portuguese whatever the user's language: so do Qt's own dialogs and buttons.
    if (LoadTranslations(translator))
        installTranslator(&translator);
}

bool TZeltoApplication_Qt::LoadTranslations(QTranslator& Translator) {
    return Translator.load(QStringLiteral("qtbase_pt_BR"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool TZeltoApplication_Qt::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        // The first one is what went wrong; what follows while the loops unwind is its echo.
        if (!escaped)
            escaped = std::current_exception();
        exit(1);
        return false;
    }
}

void TZeltoApplication_Qt::Exec() {
    // One may have escaped a loop run before this one (the splash's).
    RethrowEscaped();
    QApplication::exec();
    RethrowEscaped();
}

void TZeltoApplication_Qt::RethrowEscaped() {
    auto* app = qobject_cast<TZeltoApplication_Qt*>(instance());
    if (app != nullptr && app->escaped)
        std::rethrow_exception(std::exchange(app->escaped, nullptr));
}

int TZeltoApplication_Qt::RunGuarded(int argc, char** argv, void (*Windows)(int, char**)) {
    struct Call {
        int argc;
        char** argv;
        void (*windows)(int, char**);
    } call{argc, argv, Windows};
    const auto loop = [](void* Param) {
        const auto* given = static_cast<Call*>(Param);
        given->windows(given->argc, given->argv);
    };
    return TZeltoAPP_RunEntry(loop, &call) == 1 ? 0 : 1;
}

int TZeltoApplication_Qt::RunProgram(int argc, char** argv, const TZeltoAppIdentity& Identity,
                                     const char* NoDisplayText, void (*Windows)(int, char**)) {
    // Said before start-up, so that a window program without a display leaves nothing behind.
    if (!TZeltoDisplay_Qt::Found()) {
        std::fputs(NoDisplayText, stderr);
        return 1;
    }
    TZeltoDisplay_Qt::Watch(NoDisplayText);
    // Blocked before any thread exists, so that only the window thread's signalfd takes them.
    ZTRP.BlockTerminationSignals();
    TZeltoMemory commandLine;
    commandLine.Add(argc > 1 ? argv[1] : "");
    TZeltoAPP_StartBase(&commandLine, 1, Identity);
    commandLine.Clear();
    const int code = RunGuarded(argc, argv, Windows);
    TZeltoAPP_Destroy();
    return code;
}
