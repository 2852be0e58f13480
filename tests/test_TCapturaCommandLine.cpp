// The capture tool's command line, run as a user runs the program: help and version without a
// display, usage errors, and a window asked for where there is no display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ProgramProcess.h"
#include "TestZeltoHome.h"

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// The program with Args, without any display; Platform, when given, is QT_QPA_PLATFORM and Display
// is DISPLAY.
Outcome RunCaptura(const TestZeltoHome& Home, const std::vector<std::string>& Args,
                   const char* Display = nullptr) {
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    if (Display != nullptr) {
        setenv("DISPLAY", Display, 1);
    } else {
        unsetenv("DISPLAY");
    }
    std::vector<std::string> argv{ZELTO_TEST_CAPTURA};
    argv.insert(argv.end(), Args.begin(), Args.end());
    ProgramProcess program(argv, Home / "out.txt", Home / "err.txt");
    const int code = program.Wait();
    return {code, FileContent(Home / "out.txt"), FileContent(Home / "err.txt")};
}

}  // namespace

TEST(TCapturaCommandLine, HelpVersionAndUsageErrorsNeedNoDisplay) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "uso: Kavix-Captura [--once | --headless", ""},
        {{"-h"}, 0, "--headless   captura sem janela", ""},
        {{"--version"}, 0, "Kavix-Captura 1.0.1\n", ""},
        {{"--bogus"}, 2, "", "Kavix-Captura: opção desconhecida '--bogus'\nuso: Kavix-Captura"},
        {{"INSTALL", "extra"}, 2, "", "argumento inesperado 'extra'"},
        {{"--headless", "--help"}, 0, "uso: Kavix-Captura --headless", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TestZeltoHome home;
        const Outcome got = RunCaptura(home, c.args);
        EXPECT_EQ(got.code, c.code) << got.err;
        EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
        EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
        if (c.code == 2) {
            EXPECT_EQ(got.out, "");
        }
    }
}

// Without a display the window program says so and how to capture without one, instead of Qt's
// abort: when no display is set at all, and when the one set cannot be reached.
TEST(TCapturaCommandLine, NoDisplayIsToldInWords) {
    for (const char* display : {static_cast<const char*>(nullptr), ":97"}) {
        SCOPED_TRACE(display != nullptr ? display : "unset");
        TestZeltoHome home;
        const Outcome got = RunCaptura(home, {}, display);
        EXPECT_EQ(got.code, 1) << got.err;
        EXPECT_NE(got.err.find("nenhum display encontrado"), std::string::npos) << got.err;
        EXPECT_NE(got.err.find("Kavix-Captura --headless"), std::string::npos) << got.err;
        EXPECT_EQ(got.err.find("XDG_RUNTIME_DIR"), std::string::npos) << got.err;
    }
}
