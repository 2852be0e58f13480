/*
 * Checks that TZeltoDisplay_Qt::Found reports a display exactly when the platform chosen in
 * QT_QPA_PLATFORM, or the default when it is unset, has its display variable set. Each case sets
 * QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY through ScopedEnv guards and clears WAYLAND_SOCKET.
 * The guards restore the earlier environment when they leave scope, so one case never leaks into
 * the next or into later tests.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "TZeltoDisplay_Qt.h"

namespace {

// Sets (or, with null, removes) an environment variable while it lives.
class ScopedEnv {
  public:
    ScopedEnv(const char* Name, const char* Value) : name(Name) {
        if (const char* old = std::getenv(Name))
            previous = old;
        if (Value != nullptr) {
            setenv(Name, Value, 1);
        } else {
            unsetenv(Name);
        }
    }
    ~ScopedEnv() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    const char* name;
    // Holds the value seen at construction; empty means the variable was absent, so the destructor
    // unsets it instead of setting it to an empty string.
    std::optional<std::string> previous;
};

}  // namespace

TEST(TZeltoDisplay_Qt, ADisplayIsFoundWhereTheChosenPlatformHasOne) {
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},    {nullptr, ":0", nullptr, true},
        {nullptr, nullptr, "wayland-0", true}, {"", "", "", false},
        {"offscreen", nullptr, nullptr, true}, {"minimal:enable_fonts", nullptr, nullptr, true},
        {"xcb", nullptr, "wayland-0", false},  {"xcb", ":1", nullptr, true},
        {"wayland", ":1", nullptr, false},     {"wayland-egl", nullptr, "wayland-0", true},
        {"wayland;xcb", ":1", nullptr, true},  {"wayland;xcb", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        // Cleared in every case so a socket inherited from the session running the tests cannot
        // make a Wayland case pass.
        ScopedEnv socket("WAYLAND_SOCKET", nullptr);
        EXPECT_EQ(TZeltoDisplay_Qt::Found(), c.available)
            << (c.platform ? c.platform : "(unset)") << " DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "(unset)");
    }
}
