/*
 * Judges from environment variables whether Qt will find a display. It also filters Qt's messages
 * through an installed handler. The handler drops the XDG_RUNTIME_DIR warning and forwards
 * everything else to the handler it replaced. Between Watch and PlatformStarted, it turns a fatal
 * message into the program's own text and exit code 1.
 */
#include "TZeltoDisplay_Qt.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;
const char* noDisplayText = nullptr;
// This flag is atomic because Qt may call the message handler from any thread.
std::atomic<bool> platformStarting{false};

bool IsSet(const char* Name) {
    const char* value = std::getenv(Name);
    return value != nullptr && value[0] != 0;
}

void Filter(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type == QtWarningMsg && Message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (Type == QtFatalMsg && platformStarting) {
        std::fputs(noDisplayText, stderr);
        std::fflush(stderr);
        // _Exit ends the process at once, without running atexit handlers or static destructors of
        // a half-started platform.
        std::_Exit(1);
    }
    if (previousHandler != nullptr)
        previousHandler(Type, Context, Message);
}

}  // namespace

bool TZeltoDisplay_Qt::Found() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || platform[0] == 0)
        return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
    // A list ("wayland;xcb") is tried in order; the first one decides here.
    if (std::strncmp(platform, "xcb", 3) == 0)
        return IsSet("DISPLAY");
    if (std::strncmp(platform, "wayland", 7) == 0)
        return IsSet("WAYLAND_DISPLAY") || (std::strchr(platform, ';') != nullptr && IsSet("DISPLAY"));
    // Any other platform name counts as having a display.
    return true;
}

void TZeltoDisplay_Qt::Watch(const char* NoDisplayText) {
    noDisplayText = NoDisplayText;
    platformStarting = true;
    previousHandler = qInstallMessageHandler(&Filter);
}

void TZeltoDisplay_Qt::PlatformStarted() {
    platformStarting = false;
}
