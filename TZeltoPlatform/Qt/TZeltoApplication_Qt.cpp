#include "TZeltoApplication_Qt.h"

#include <utility>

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
