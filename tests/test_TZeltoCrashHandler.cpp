// A fatal signal in a child process: the banner on the standard error and in the log, the crash
// file, death by the signal itself; then the next start sends the crash as an exception report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildWait.h"
#include "TZeltoAppConfig.h"
#include "TZeltoCrashHandler.h"
#include "TZeltoJSON.h"
#include "TZeltoLibApp.h"
#include "TZeltoThread.h"
#include "TZeltoTrace.h"
#include "TestLogCapture.h"
#include "TestZeltoHome.h"
#include "WebInfoReceiverProcess.h"

namespace {

const TZeltoAppIdentity kIdentity{"Kavix-Captura", "Kavix - Captura", [] { return new TZeltoAppConfig; }};
const TZeltoAppIdentity kServer{"Kavix-ServerFabrica", "Kavix - Servidor",
                                [] { return new TZeltoAppConfig; }};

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

// Runs start-up and then Body in a child whose standard error goes to ErrPath; its wait status.
template <typename Body>
int InChild(const std::string& errPath, const TZeltoAppIdentity& identity, Body body) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        TZeltoAPP_StartBase(nullptr, 1, identity);
        body();
        _exit(0);
    }
    int status = 0;
    return WaitChild(child, status) == child ? status : -1;
}

int CrashInChild(const std::string& errPath) {
    return InChild(errPath, kIdentity, [] { CrashingOperation(); });
}

// A start of the program in a child: the usage report and the crashes, then shutdown.
void StartInChild(const std::string& errPath, const TZeltoAppIdentity& identity) {
    const int status = InChild(errPath, identity, [] {
        TZeltoAPP_StartUsageReport();
        TZeltoAPP_Destroy();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void UseService(const std::string& url) {
    TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\WebInfo", "WEB_URL", ZREG_SZ, url + '\0');
}

// A crash file as the handler writes it, its line telling which one it is.
void WriteCrash(const std::string& folder, uint64_t seconds, const char* module,
                const char* ending = ".json") {
    std::filesystem::create_directories(folder);
    const std::string name = folder + "/crash-" + std::to_string(seconds) + "-77" + ending;
    std::ofstream(name)
        << R"({"ShowWindow":1,"StateOfExceptionCall":1,"ExceptionCode":11,"ExceptionFlags":1,)"
        << R"("ExceptionAddress":0,"File":"f.cpp","Function":"F","Line":)" << seconds
        << R"(,"LogFileEnd":-1,"ModuleName":")" << module << R"(","LogFilePath":""})";
}

// The crash reports the receiver got, by their line, in order.
std::vector<int> CrashLinesSent(const WebInfoReceiverProcess& receiver) {
    std::vector<int> lines;
    for (int n = 1; n <= receiver.Requests(); n++) {
        if (receiver.Part(n, "envelope").rfind(R"({"reqType":9000,)", 0) != 0)
            continue;
        TZeltoJSON content;
        if (content.LoadFromMemory(receiver.Part(n, "content").c_str()))
            lines.push_back(content.GetValue_Int("Line", -1));
    }
    return lines;
}

// Deeper and deeper until the thread's stack is gone (the limit is never reached).
volatile int gOverflowLimit = 1 << 30;
__attribute__((no_sanitize("address"))) int Overflow(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= gOverflowLimit)
        return frame[0];
    return Overflow(depth + 1) + frame[0];
}

std::vector<std::filesystem::path> CrashFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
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

// A crash file says which program crashed: the other program leaves it alone, its own sends it.
TEST(TZeltoCrashHandler, OnlyTheProgramThatCrashedSendsItsCrash) {
    TestZeltoHome home;
    WebInfoReceiverProcess receiver;
    UseService(receiver.URL);
    const int status = CrashInChild(home / "stderr.txt");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_EQ(CrashFiles(home / "Kavix/Crash").size(), 1u);
    EXPECT_NE(FileContent(CrashFiles(home / "Kavix/Crash")[0]).find(R"("ModuleName":"Kavix-Captura")"),
              std::string::npos);

    StartInChild(home / "server.txt", kServer);
    EXPECT_TRUE(CrashLinesSent(receiver).empty());
    EXPECT_EQ(CrashFiles(home / "Kavix/Crash").size(), 1u);
    StartInChild(home / "captura.txt", kIdentity);
    EXPECT_EQ(CrashLinesSent(receiver).size(), 1u);
    EXPECT_TRUE(CrashFiles(home / "Kavix/Crash").empty());
}

// Two programs starting at once never send one crash twice: a sender takes a file before it sends.
TEST(TZeltoCrashHandler, TwoSendersAtOnceSendEachCrashOnce) {
    TestZeltoHome home;
    WebInfoReceiverProcess receiver({"--delay", "0.1"});
    UseService(receiver.URL);
    for (int i = 0; i < 6; i++)
        WriteCrash(home / "Kavix/Crash", 1000 + i, "Kavix-Captura");
    std::vector<pid_t> children;
    for (int i = 0; i < 2; i++) {
        const pid_t child = fork();
        if (child == 0) {
            TZeltoAPP_StartBase(nullptr, 1, kIdentity);
            TZeltoAPP_StartUsageReport();
            TZeltoAPP_Destroy();
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        EXPECT_EQ(WaitChild(child, status), child);
    }
    std::vector<int> lines = CrashLinesSent(receiver);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<int>{1000, 1001, 1002, 1003, 1004, 1005}));
}

// The folder keeps the 20 newest crashes whatever the settings; the newest go first; a crash the
// service refused three times is dropped with a line; a file taken by a sender that died comes back.
TEST(TZeltoCrashHandler, CrashFilesAreBoundedSentNewestFirstAndDroppedAfterThreeRefusals) {
    TestZeltoHome home;
    const std::string folder = home / "Kavix/Crash";
    for (int i = 0; i < 25; i++)
        WriteCrash(folder, 1000 + i, "Kavix-Captura");
    WriteCrash(folder, 1030, "Kavix-Captura", ".json.sending-999999999");  // its sender is gone
    StartInChild(home / "off.txt", kIdentity);                             // no address: reports off
    ASSERT_EQ(CrashFiles(folder).size(), 20u);
    EXPECT_EQ(CrashFiles(folder)[0].filename(), "crash-1006-77.json");
    EXPECT_TRUE(std::filesystem::exists(folder + "/crash-1030-77.json"));

    WebInfoReceiverProcess refusing({"--result", "FALSE"});
    UseService(refusing.URL);
    for (int start = 0; start < 3; start++)
        StartInChild(home / "refused.txt", kIdentity);
    const std::vector<int> newest = {1030, 1024, 1023, 1022, 1021, 1020, 1019, 1018};
    std::vector<int> three;
    for (int start = 0; start < 3; start++)
        three.insert(three.end(), newest.begin(), newest.end());
    EXPECT_EQ(CrashLinesSent(refusing), three);
    const std::vector<std::filesystem::path> left = CrashFiles(folder);
    ASSERT_EQ(left.size(), 12u);
    EXPECT_EQ(left.front().filename(), "crash-1006-77.json");
    EXPECT_EQ(left.back().filename(), "crash-1017-77.json");
}

// The crash file appears whole, by a rename, never by being written under its own name.
TEST(TZeltoCrashHandler, CrashFileAppearsOnlyWhole) {
    TestZeltoHome home;
    const std::string folder = home / "Kavix/Crash";
    std::filesystem::create_directories(folder);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_TRUE(WIFSIGNALED(CrashInChild(home / "stderr.txt")));
    alignas(inotify_event) char events[8192];
    const ssize_t len = read(watch, events, sizeof(events));
    close(watch);
    ASSERT_GT(len, 0);
    std::vector<std::string> created;
    std::vector<std::string> renamed;
    for (ssize_t at = 0; at < len;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        ((event->mask & IN_MOVED_TO) != 0 ? renamed : created).push_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_TRUE(renamed[0].ends_with(".json")) << renamed[0];
    for (const std::string& name : created)
        EXPECT_FALSE(name.ends_with(".json")) << name;
}

// Threads the library starts have an alternate stack: a stack overflow there still leaves its
// banner and crash file.
TEST(TZeltoCrashHandler, StackOverflowOnALibraryThreadLeavesBannerAndFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer takes a stack overflow for itself";
#endif
    TestZeltoHome home;
    const int status = InChild(home / "stderr.txt", kIdentity, [] {
        TZeltoThread thread;
        thread.Start([](void*) { Overflow(0); }, nullptr);
        for (;;)
            pause();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(FileContent(home / "stderr.txt").find("Ocorreu um sinal fatal"), std::string::npos);
    EXPECT_EQ(CrashFiles(home / "Kavix/Crash").size(), 1u);
}

// Two threads faulting at once: the second waits for the first, which leaves one whole file.
TEST(TZeltoCrashHandler, TwoThreadsFaultingAtOnceLeaveOneWholeFile) {
    for (int run = 0; run < 3; run++) {
        TestZeltoHome home;
        const int status = InChild(home / "stderr.txt", kIdentity, [] {
            std::atomic<int> ready{0};
            auto fault = [&] {
                ready++;
                while (ready.load() < 2) {
                }
                CrashingOperation();
            };
            std::thread a(fault);
            std::thread b(fault);
            a.join();
            b.join();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const std::vector<std::filesystem::path> files = CrashFiles(home / "Kavix/Crash");
        ASSERT_EQ(files.size(), 1u) << run;
        TZeltoJSON crash;
        ASSERT_TRUE(crash.LoadFromMemory(FileContent(files[0]).c_str())) << FileContent(files[0]);
        EXPECT_STREQ(crash.GetValue("ModuleName"), "Kavix-Captura");
    }
}

// A crash folder longer than half the path room is still written in the right place; one that
// cannot fit is refused at start-up with a line.
TEST(TZeltoCrashHandler, LongCrashFolderIsWrittenOrRefusedWithALine) {
    TestZeltoHome base;
    std::string deep = base.path;
    while (deep.size() < 2300)
        deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    setenv("ZELTO_HOME", deep.c_str(), 1);
    ASSERT_TRUE(WIFSIGNALED(CrashInChild(base / "stderr.txt")));
    EXPECT_EQ(CrashFiles(deep + "/Kavix/Crash").size(), 1u);

    TestLogCapture log(0x01, 0xF000010Fu);
    EXPECT_EQ(TZeltoCrashHandler::Install(std::string(4040, 'x').c_str(), nullptr, 1, "Kavix-Captura"), 0);
    EXPECT_TRUE(log.Contains("Pasta de falhas com [4040] bytes")) << log.Text();
}
