// A fatal signal in a child process: the banner on the standard error and in the log, the crash
// file, death by the signal itself; then the next start sends the crash as an exception report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildWait.h"
#include "TZeltoAppConfig.h"
#include "TZeltoLibApp.h"
#include "TZeltoTrace.h"
#include "TestZeltoHome.h"
#include "WebInfoReceiverProcess.h"

namespace {

const TZeltoAppIdentity kIdentity{"Kavix-Captura", "Kavix - Captura", [] { return new TZeltoAppConfig; }};

// The sanitizers would report the read themselves; the fault must reach the program's handler.
__attribute__((no_sanitize("undefined", "address"))) int ReadNull() {
    int* volatile nowhere = nullptr;
    return *nowhere;
}

int CrashingOperation() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TTest::Crashing", "<%s>\n");
    int result = 0;
    trace.Run([&] { result = ReadNull(); });
    return trace.Leave(result);
}

// Runs start-up and the crash in a child whose standard error goes to ErrPath; its wait status.
int CrashInChild(const std::string& errPath) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        TZeltoAPP_StartBase(nullptr, 1, kIdentity);
        CrashingOperation();
        _exit(0);
    }
    int status = 0;
    return WaitChild(child, status) == child ? status : -1;
}

std::vector<std::filesystem::path> CrashFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    return files;
}

}  // namespace

TEST(TZeltoCrashHandler, NullReadLeavesBannerAndCrashFileAndTheNextStartReportsIt) {
    TestZeltoHome home;
    WebInfoReceiverProcess receiver;
    TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\WebInfo", "WEB_URL", ZREG_SZ, receiver.URL + '\0');
    const uint32_t on = 1;
    TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\Log", "LOG_Enabled", ZREG_DWORD,
                         std::string(reinterpret_cast<const char*>(&on), 4));

    const int status = CrashInChild(home / "stderr.txt");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string banner = FileContent(home / "stderr.txt");
    EXPECT_NE(banner.find("################################ Ocorreu um sinal fatal"), std::string::npos)
        << banner;
    EXPECT_NE(banner.find("######## Signal..............:[11 SIGSEGV]\n"), std::string::npos);
    EXPECT_NE(banner.find("######## ExceptionAddress....:[0x0]\n"), std::string::npos);
    EXPECT_NE(banner.find("test_TZeltoCrashHandler.cpp]\n######## FuncName............:[TTest::Crashing]\n"),
              std::string::npos);
    const std::string log = FileContent(home / "Kavix/Log/LNX-X64_Kavix-Captura.log");
    EXPECT_NE(log.find("######## FuncName............:[TTest::Crashing]\n"), std::string::npos);

    const std::vector<std::filesystem::path> files = CrashFiles(home / "Kavix/Crash");
    ASSERT_EQ(files.size(), 1u);
    const std::string crash = FileContent(files[0]);
    EXPECT_EQ(crash.rfind(R"({"ShowWindow":1,"StateOfExceptionCall":1,"ExceptionCode":11,"ExceptionFlags":1,)"
                          R"("ExceptionAddress":0,"File":")",
                          0),
              0u)
        << crash;
    EXPECT_NE(crash.find(R"(","Function":"TTest::Crashing","Line":)"), std::string::npos);

    // The next start: the usage report, then the crash, which is removed once the service took it.
    TZeltoAPP_StartBase(nullptr, 1, kIdentity);
    ASSERT_EQ(TZeltoAPP_StartUsageReport(), 1);
    EXPECT_EQ(TZeltoAPP_WaitUsageReport(), 1);
    TZeltoAPP_Destroy();
    ASSERT_EQ(receiver.Requests(), 2);
    EXPECT_EQ(receiver.Part(2, "envelope").rfind(R"({"reqType":9000,)", 0), 0u);
    const std::string content = receiver.Part(2, "content");
    EXPECT_EQ(content.rfind(crash.substr(0, crash.find(R"(,"LogFileEnd")")), 0), 0u) << content;
    EXPECT_EQ(content.find("LogFileEnd"), std::string::npos);
    // The crashed run's log up to its banner, without the lines of the start that sent it.
    const size_t tail = content.find(R"(,"LogFile":")");
    ASSERT_NE(tail, std::string::npos);
    EXPECT_NE(content.find("<TTest::Crashing>", tail), std::string::npos);
    EXPECT_NE(
        content.find(
            "#######################################################################################\n\","
            "\"ReportMemSize\":10240}",
            tail),
        std::string::npos)
        << content.substr(tail);
    EXPECT_TRUE(CrashFiles(home / "Kavix/Crash").empty());
}
