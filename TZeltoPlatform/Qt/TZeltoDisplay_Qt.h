// Whether a window program can reach a display, asked before the application object exists: without
// one Qt aborts the process, where the programs should say what is missing and how to run without it.
#pragma once

class TZeltoDisplay_Qt {
  public:
    // Whether Qt's platform (QT_QPA_PLATFORM, else X11 or Wayland, whichever the session names) has a
    // display to talk to. Platforms that need none (offscreen, minimal, vnc, eglfs, linuxfb) have one.
    static bool Available();
    // Whether the window could start; when not, prints to the standard error that no display was
    // found and that HeadlessHint runs the program without one (for example "--headless executa o
    // servidor sem janela.").
    static bool CheckOrExplain(const char* ProgramName, const char* HeadlessHint);
};
