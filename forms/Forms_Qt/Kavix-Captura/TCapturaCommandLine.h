// What the capture tool's command line asks for. Without options the window opens; the first
// argument may also be the installer's word (INSTALL, UNINSTALL), which start-up reads. Anything else
// that is not an option of the program is a usage error, so a mistyped option never opens a window.
#pragma once

#include <string>

enum class TCapturaMode {
    Window,
    Once,      // start-up and shutdown without a window
    Headless,  // a capture without a window; THeadlessOptions reads the rest
    Analyze,   // a saved capture's statistics; TCaptureAnalyze reads the rest
    Help,
    Version,
    UsageError,
};

class TCapturaCommandLine {
  public:
    // The mode; for a usage error Error says what was wrong.
    static TCapturaMode Parse(int argc, char** argv, std::string& Error);
    static const char* Usage();
    // "Kavix-Captura 1.0.1".
    static std::string VersionText();
    // What the window program says when there is no display to open its window on.
    static const char* NoDisplayText();
};
