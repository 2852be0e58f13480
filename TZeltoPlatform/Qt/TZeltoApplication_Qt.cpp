#include "TZeltoApplication_Qt.h"

#include <utility>

#include "TZeltoLibApp.h"

TZeltoApplication_Qt::TZeltoApplication_Qt(int& argc, char** argv) : QApplication(argc, argv) {}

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
