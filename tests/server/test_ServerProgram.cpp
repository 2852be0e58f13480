// The production server program as a user starts it: its command line, without a display.
#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "TestZeltoHome.h"

namespace {

struct Ran {
    int code;
    std::string out;
    std::string err;
};

// Runs the program with Args and an environment without any display.
Ran RunServer(std::vector<std::string> Args) {
    TestTempDir files;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("QT_QPA_PLATFORM");
    Args.insert(Args.begin(), ZELTO_TEST_SERVER);
    ProgramProcess program(Args, files / "out", files / "err");
    Ran ran{program.Wait(), "", ""};
    ran.out = FileContent(files / "out");
    ran.err = FileContent(files / "err");
    return ran;
}

}  // namespace

TEST(ServerProgram, HelpVersionAndUsageErrorsNeedNoDisplay) {
    TestZeltoHome home;
    const Ran help = RunServer({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    const Ran version = RunServer({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "Kavix-ServerFabrica 1.0.1\n");
    const Ran unknown = RunServer({"--bogus"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err.rfind("Kavix-ServerFabrica: opção desconhecida --bogus\nuso: ", 0), 0u)
        << unknown.err;
    const Ran bad = RunServer({"--headless", "--tcp", "127.0.0.1"});
    EXPECT_EQ(bad.code, 2);
    // Nothing was started: no settings were written.
    EXPECT_FALSE(std::filesystem::exists(home / "registry.db"));
}

TEST(ServerProgram, WithoutADisplayTheWindowSaysSoAndPointsToHeadless) {
    TestZeltoHome home;
    const Ran ran = RunServer({});
    EXPECT_EQ(ran.code, 1);
    EXPECT_NE(ran.err.find("nenhuma tela encontrada"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("--headless"), std::string::npos) << ran.err;
}
