#include "TZeltoDisplay_Qt.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool Set(const char* Name) {
    const char* value = std::getenv(Name);
    return value != nullptr && *value != 0;
}

}  // namespace

bool TZeltoDisplay_Qt::Available() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    // "wayland;xcb" names several, tried in order: one of them is enough.
    const std::string platforms = chosen != nullptr ? chosen : "";
    if (platforms.empty())
        return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("WAYLAND_SOCKET");
    size_t start = 0;
    while (start <= platforms.size()) {
        size_t end = platforms.find(';', start);
        if (end == std::string::npos)
            end = platforms.size();
        // A platform's options follow a colon ("offscreen:fontengine=freetype").
        const std::string name = platforms.substr(start, end - start);
        const std::string plugin = name.substr(0, name.find(':'));
        if (plugin == "xcb") {
            if (Set("DISPLAY"))
                return true;
        } else if (plugin.rfind("wayland", 0) == 0) {
            if (Set("WAYLAND_DISPLAY") || Set("WAYLAND_SOCKET"))
                return true;
        } else if (!plugin.empty()) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool TZeltoDisplay_Qt::CheckOrExplain(const char* ProgramName, const char* HeadlessHint) {
    if (Available())
        return true;
    std::fprintf(stderr,
                 "%s: nenhuma tela encontrada (DISPLAY e WAYLAND_DISPLAY vazios); a janela precisa de uma.\n"
                 "%s\n",
                 ProgramName, HeadlessHint);
    return false;
}
