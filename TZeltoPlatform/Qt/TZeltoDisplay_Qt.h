// Whether a window program has a display to open its windows on, and Qt's messages around it: a
// program started without a display says so in its own words and exits 1, instead of Qt's abort.
#pragma once

class TZeltoDisplay_Qt {
  public:
    // False when the platform Qt will use plainly needs a display that is not set: the default or
    // "xcb" without DISPLAY, "wayland" without WAYLAND_DISPLAY. Other platforms ("offscreen",
    // "vnc", ...) are Qt's to judge.
    static bool Found();
    // From now on, Qt's note that XDG_RUNTIME_DIR is not set (harmless: Qt takes a folder of its own)
    // is not shown. Until PlatformStarted, a fatal message of Qt (a display that is set but cannot be
    // reached) prints NoDisplayText to the standard error and exits with 1. NoDisplayText must live
    // for the whole program.
    static void Watch(const char* NoDisplayText);
    // The QApplication exists: Qt's fatal messages are Qt's again.
    static void PlatformStarted();
};
