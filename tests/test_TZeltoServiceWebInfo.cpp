// The web information service against the loopback receiver, which opens every envelope on its own
// (tools/zelto-webinfo-receiver): the report value key by key, the answers, the padding, the usage
// history and when it is sent, reports switched off, the exception report and the background run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildWait.h"
#include "TZeltoAppConfig.h"
#include "TZeltoConexHTTP.h"
#include "TZeltoCrypto.h"
#include "TZeltoDateTime.h"
#include "TZeltoExceptReports.h"
#include "TZeltoException.h"
#include "TZeltoJSON.h"
#include "TZeltoLibApp.h"
#include "TZeltoServiceWebInfo.h"
#include "TZeltoTrace.h"
#include "TZeltoURLText.h"
#include "TZeltoUsageReport.h"
#include "TestLogCapture.h"
#include "TestLoopbackPort.h"
#include "TestZeltoHome.h"
#include "WaitUntil.h"
#include "WebInfoReceiverProcess.h"

using namespace std::string_literals;

namespace {

constexpr const char* kGeneral = "SOFTWARE\\Zelto\\Kavix";
constexpr const char* kWeb = "SOFTWARE\\Zelto\\Kavix\\WebInfo";

const TZeltoAppIdentity kIdentity{"Kavix-Captura", "Kavix - Captura", [] { return new TZeltoAppConfig; }};

std::string Number(uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::vector<std::string> MemberNames(TZeltoJSON& document) {
    std::vector<std::string> names;
    TZeltoList* members = document.GetListValue(0);
    for (uint32_t i = 0; members != nullptr && i < members->Count; i++)
        names.push_back(static_cast<TValueJSON*>(members->GetItem(i))->NameVar.GetText());
    return names;
}

// Today as the usage history names it.
std::string Today() {
    TZeltoDateTime now;
    now.SetNow();
    char day[16];
    std::snprintf(day, sizeof(day), "%04d-%02d-%02d", now.Year, now.Month, now.Day);
    return day;
}

std::string History(const std::string& counters) {
    return R"({"Kavix-Captura":{")" + Today() + R"(":{)" + counters + "}}}";
}

// Start-up of the capture tool with settings stored first, and its shutdown.
class WebInfoTest : public testing::Test {
  protected:
    void Start(const std::string& url, const std::vector<std::pair<const char*, uint32_t>>& numbers = {}) {
        TestZeltoHome::Store(kWeb, "WEB_URL", ZREG_SZ, url + '\0');
        for (const auto& [name, value] : numbers) {
            const bool web = std::strncmp(name, "WEB_", 4) == 0;
            const bool log = std::strncmp(name, "LOG_", 4) == 0;
            TestZeltoHome::Store(web   ? kWeb
                                 : log ? "SOFTWARE\\Zelto\\Kavix\\Log"
                                       : "SOFTWARE\\Zelto\\Kavix\\Except",
                                 name, ZREG_DWORD, Number(value));
        }
        TZeltoAPP_StartBase(nullptr, 1, kIdentity);
    }
    void TearDown() override { TZeltoAPP_Destroy(); }

    // The stored counters as plain text, "" when there are none.
    static std::string StoredHistory(const char* name = "AppUse") {
        const std::string stored = TestZeltoHome::Stored(kGeneral, name);
        if (stored.size() < 8 || stored == "<missing>")
            return "";
        TZeltoJSON history;
        history.SetKeyCipher(TCA_DES, TZeltoWebInfoSettings::kDefaultKeyHistory, 8);
        TZeltoMemory bytes;
        bytes.Add(stored.data(), static_cast<uint32_t>(stored.size()));
        return history.LoadFromMemory(&bytes) ? history.BuffJSONPlain.GetText() : "<unreadable>";
    }
    static bool SendTimeStored() { return TestZeltoHome::Stored(kGeneral, "AppUseDate").size() == 8; }

    TestZeltoHome home;
};

int ThrowingOperation() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TTest::Throwing", "<%s>\n");
    trace.Run([] { throw std::runtime_error("boom"); });
    return trace.Leave(0);
}

}  // namespace

TEST_F(WebInfoTest, ReportValueCarriesIdentityMachineAndConfigurationInOrder) {
    WebInfoReceiverProcess receiver;
    Start(receiver.URL);
    TZeltoServiceWebInfo service;
    TZeltoJSON content;
    content.Add("a", 1);
    ASSERT_EQ(service.Request(TWI_App_Software_Usage, &content, nullptr), 1);
    // Without a configuration the three configuration keys are left out.
    TZeltoWebInfoSettings bare;
    bare.URL = receiver.URL;
    TZeltoServiceWebInfo withoutConfig(bare);
    ASSERT_EQ(withoutConfig.Request(TWI_App_Except_Report, &content, nullptr), 1);

    const std::vector<std::string> keys = {"CodReport",
                                           "APP_ModuleVersion",
                                           "APP_ProductVersion",
                                           "APP_ModuleName",
                                           "APP_ModuleDesc",
                                           "APP_ModulePath",
                                           "APP_ModulePathConfig",
                                           "APP_ProductCode",
                                           "APP_ProductName",
                                           "APP_TitleShow",
                                           "APP_BuildBinaryExt",
                                           "APP_BuildIsDebug",
                                           "APP_InstanceFileName",
                                           "APP_InstanceFileVersion",
                                           "PC_HostName",
                                           "PC_UserName",
                                           "PC_WorkGroup",
                                           "PC_Version_OS",
                                           "PC_UniqueZTID",
                                           "CNF_AppPath",
                                           "CNF_RTC_TimeZone_Hour",
                                           "CNF_LOG_Enabled",
                                           "content"};
    TZeltoJSON value;
    ASSERT_TRUE(value.LoadFromMemory(receiver.Part(1, "value").c_str()));
    EXPECT_EQ(MemberNames(value), keys);
    EXPECT_STREQ(value.GetValue("CodReport"), service.CodReport.GetText());
    EXPECT_STREQ(value.GetValue("APP_ModuleDesc"), "Kavix - Captura");
    EXPECT_STREQ(value.GetValue("APP_TitleShow"), "Kavix - Captura - 1.0.1");
    EXPECT_STREQ(value.GetValue("APP_InstanceFileName"), "/zelto_tests");
    EXPECT_EQ(std::strlen(value.GetValue("PC_UniqueZTID")), 64u);
    EXPECT_EQ(value.GetValue("CNF_AppPath"), home / "Kavix");
    EXPECT_EQ(value.GetValue_Int("CNF_RTC_TimeZone_Hour"), -3);
    EXPECT_EQ(receiver.Part(1, "content"), R"({"a":1})");
    EXPECT_EQ(receiver.Part(1, "check"), "ok");
    EXPECT_EQ(receiver.Part(1, "envelope").rfind(R"({"reqType":9999,"reqValue":")", 0), 0u);

    TZeltoJSON valueBare;
    ASSERT_TRUE(valueBare.LoadFromMemory(receiver.Part(2, "value").c_str()));
    std::vector<std::string> bareKeys = keys;
    bareKeys.erase(bareKeys.begin() + 19, bareKeys.begin() + 22);
    EXPECT_EQ(MemberNames(valueBare), bareKeys);
    EXPECT_EQ(receiver.Part(2, "envelope").rfind(R"({"reqType":9000,)", 0), 0u);
}

TEST_F(WebInfoTest, AnswerDecidesResultMessageEchoAndValue) {
    struct Case {
        std::vector<std::string> args;
        int result;
        const char* message;
        const char* echo;
    };
    const Case cases[] = {
        {{"--result", "TRUE"}, 1, "Relatorio recebido", ""},
        {{"--result", "true", "--msg", "ok", "--echo", "QUJD", "--value", R"({"x":5})"}, 1, "ok", "ABC"},
        {{"--result", "FALSE", "--msg", "recusado"}, 0, "recusado", ""},
        {{"--result", "notjson"}, 0, "Erro requisição com servidor", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        WebInfoReceiverProcess receiver(c.args);
        TZeltoWebInfoSettings settings;
        settings.URL = receiver.URL;
        TZeltoServiceWebInfo service(settings);
        TZeltoJSON content;
        content.Add("a", 1);
        TZeltoJSON result;
        EXPECT_EQ(service.Request(TWI_App_Software_Usage, &content, &result), c.result);
        EXPECT_STREQ(service.ResultMsg.GetText(), c.message);
        EXPECT_STREQ(service.ResultEcho.GetText(), c.echo);
        EXPECT_EQ(result.GetValue_Int("x", 0), c.args.size() > 6 ? 5 : 0);
    }
}

// The envelope is padded with zeros to whole 8-byte blocks, and not at all when it fills them.
TEST_F(WebInfoTest, EnvelopeIsPaddedToWholeBlocksOnly) {
    WebInfoReceiverProcess receiver;
    TZeltoWebInfoSettings settings;
    settings.URL = receiver.URL;
    settings.HasConfig = 1;
    int number = 0;
    bool filledWhole = false;
    // The path and the content change the envelope's length by 2 and 4 bytes: every remainder.
    for (const char* path : {"/a", "/ab"}) {
        for (const char* text : {"x", "xy"}) {
            settings.AppPath = path;
            TZeltoServiceWebInfo service(settings);
            TZeltoJSON content;
            content.Add("k", text);
            ASSERT_EQ(service.Request(TWI_App_Software_Usage, &content, nullptr), 1);
            number++;
            const size_t length = receiver.Part(number, "envelope").size();
            filledWhole = filledWhole || length % 8 == 0;
            EXPECT_EQ(receiver.Part(number, "padding"), std::to_string((8 - length % 8) % 8)) << length;
            EXPECT_EQ(receiver.Part(number, "check"), "ok");
        }
    }
    EXPECT_TRUE(filledWhole);
}

TEST_F(WebInfoTest, UsageIsSentAtOnceThenOnceADayAndAtInstallOrUninstall) {
    WebInfoReceiverProcess receiver;
    Start(receiver.URL);
    TZeltoServiceWebInfo service;
    ASSERT_EQ(service.Execute_App_Software_Usage(APP_USAGE_START), 1);
    ASSERT_EQ(receiver.Requests(), 1);  // the first start: no send time yet
    EXPECT_EQ(receiver.Part(1, "content"), History(R"("TUI_Open":1)"));
    EXPECT_TRUE(SendTimeStored());
    EXPECT_EQ(StoredHistory(), "");

    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_START), 1);
    EXPECT_EQ(receiver.Requests(), 1);  // within the day: counted only
    EXPECT_EQ(StoredHistory(), History(R"("TUI_Open":1)"));

    const uint64_t dayAgo = (TZeltoDateTime().GetDateTimeStamp_MS() - 24 * 3600 * 1000ull);
    TestZeltoHome::Store(kGeneral, "AppUseDate", ZREG_BINARY,
                         std::string(reinterpret_cast<const char*>(&dayAgo), 8));
    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_START), 1);
    ASSERT_EQ(receiver.Requests(), 2);
    EXPECT_EQ(receiver.Part(2, "content"), History(R"("TUI_Open":2)"));

    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_UNINSTALL), 1);
    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_INSTALL), 1);
    ASSERT_EQ(receiver.Requests(), 4);  // each at once, within the day
    EXPECT_EQ(receiver.Part(3, "content"), History(R"("TUI_Uninstall":1)"));
    EXPECT_EQ(receiver.Part(4, "content"), History(R"("TUI_Install":1)"));
}

TEST_F(WebInfoTest, UnreachableServiceKeepsCountersForNextSend) {
    TestLoopbackPort closed(TestLoopbackPort::Kind::Closed);
    Start(closed.URL());
    TZeltoServiceWebInfo unreachable;
    EXPECT_EQ(unreachable.Execute_App_Software_Usage(APP_USAGE_START), 1);
    EXPECT_EQ(StoredHistory(), History(R"("TUI_Open":1)"));
    EXPECT_FALSE(SendTimeStored());

    WebInfoReceiverProcess receiver;
    TZeltoServiceWebInfo reachable;
    reachable.Settings.URL = receiver.URL;
    EXPECT_EQ(reachable.Execute_App_Software_Usage(APP_USAGE_START), 1);
    ASSERT_EQ(receiver.Requests(), 1);
    EXPECT_EQ(receiver.Part(1, "content"), History(R"("TUI_Open":2)"));
}

TEST_F(WebInfoTest, ReportsOffStillCount) {
    WebInfoReceiverProcess receiver;
    setenv("DO_NOT_TRACK", "1", 1);
    Start(receiver.URL);
    TZeltoServiceWebInfo service;
    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_UNINSTALL), 1);
    EXPECT_EQ(ThrowingOperation(), 0);
    unsetenv("DO_NOT_TRACK");
    EXPECT_EQ(StoredHistory(), History(R"("TUI_Uninstall":1)"));

    service.Settings.Load(ZTCNF);  // the environment no longer says so, the setting does
    service.Settings.ReportEnabled = 0;
    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_UNINSTALL), 1);
    EXPECT_EQ(StoredHistory(), History(R"("TUI_Uninstall":2)"));
    EXPECT_EQ(receiver.Requests(), 0);
}

TEST_F(WebInfoTest, ExceptionReportCarriesFrameAndLogTail) {
    WebInfoReceiverProcess receiver;
    Start(receiver.URL, {{"LOG_Enabled", 1}});
    EXPECT_EQ(ThrowingOperation(), 0);
    ASSERT_EQ(TZeltoExceptReports::WaitIdle(10000), 1);
    ASSERT_EQ(receiver.Requests(), 1);
    const std::string content = receiver.Part(1, "content");
    EXPECT_EQ(receiver.Part(1, "envelope").rfind(R"({"reqType":9000,)", 0), 0u);
    EXPECT_EQ(
        content.rfind(R"({"ShowWindow":1,"StateOfExceptionCall":1,"ExceptionCode":0,"ExceptionFlags":0,)"
                      R"("ExceptionAddress":0,"File":")",
                      0),
        0u)
        << content;
    EXPECT_NE(content.find(R"(test_TZeltoServiceWebInfo.cpp","Function":"TTest::Throwing","Line":)"),
              std::string::npos);
    EXPECT_NE(content.find("Ocorreu um Exception"), std::string::npos);  // the log tail
    EXPECT_NE(content.find(R"("ReportMemSize":10240})"), std::string::npos);

    // After every traced call has returned: the last one entered, not one of the report's own.
    g_Exception->Exception();
    ASSERT_EQ(TZeltoExceptReports::WaitIdle(10000), 1);
    ASSERT_EQ(receiver.Requests(), 2);
    const std::string later = receiver.Part(2, "content");
    EXPECT_NE(later.find(R"("StateOfExceptionCall":2,)"), std::string::npos) << later;
    EXPECT_NE(later.find(R"("Function":"TTest::Throwing")"), std::string::npos) << later;
}

TEST_F(WebInfoTest, ExceptionReportSwitchedOffSendsNothing) {
    WebInfoReceiverProcess receiver;
    Start(receiver.URL, {{"EXC_ReportEnabled", 0}});
    EXPECT_EQ(ThrowingOperation(), 0);
    EXPECT_EQ(TZeltoExceptReports::WaitIdle(10000), 1);
    EXPECT_EQ(receiver.Requests(), 0);
}

// The report of a start-up runs beside the program: it is in flight while the program goes on,
// and shutdown cuts it instead of waiting for the service's limit. The counters stay.
TEST_F(WebInfoTest, BackgroundReportNeverHoldsStartOrShutdown) {
    TestLoopbackPort silent(TestLoopbackPort::Kind::Silent);
    Start(silent.URL(), {{"WEB_TimeoutSec", 600}});
    ASSERT_EQ(TZeltoAPP_StartUsageReport(), 1);
    EXPECT_TRUE(WaitUntil([] { return TZeltoConexHTTPPlatform::ActiveTransfers() != 0; }))
        << "the report never counted as a running transfer";
    EXPECT_EQ(TZeltoAPP_StartUsageReport(), 0);  // once per process
    EXPECT_EQ(TZeltoAPP_WaitUsageReport(), 0);   // cut, and joined
    EXPECT_EQ(TZeltoConexHTTPPlatform::ActiveTransfers(), 0);
    // The service may have them: they wait as the send in flight, for the next start to send again.
    EXPECT_EQ(StoredHistory("AppUseSending"), History(R"("TUI_Open":1)"));
    EXPECT_FALSE(SendTimeStored());
}

// Uninstalling, in any letter case, is sent at once even right after a send.
TEST_F(WebInfoTest, StartWithUninstallSendsAtOnce) {
    WebInfoReceiverProcess receiver;
    const uint64_t now = TZeltoDateTime().GetDateTimeStamp_MS();
    TestZeltoHome::Store(kGeneral, "AppUseDate", ZREG_BINARY,
                         std::string(reinterpret_cast<const char*>(&now), 8));
    TestZeltoHome::Store(kWeb, "WEB_URL", ZREG_SZ, receiver.URL + '\0');
    TZeltoMemory commandLine;
    commandLine.Add("/UnInstall");
    TZeltoAPP_StartBase(&commandLine, 1, kIdentity);
    ASSERT_EQ(TZeltoAPP_StartUsageReport(), 1);
    EXPECT_EQ(TZeltoAPP_WaitUsageReport(), 1);
    ASSERT_EQ(receiver.Requests(), 1);
    EXPECT_EQ(receiver.Part(1, "content"), History(R"("TUI_Uninstall":1)"));
}

namespace {

// The sum of every counter in the JSON texts, read by a plain scan of "TUI_...":n.
int CountersIn(const std::string& text, const std::string& counter) {
    int sum = 0;
    const std::string key = "\"" + counter + "\":";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        sum += std::atoi(text.c_str() + at + key.size());
    return sum;
}

}  // namespace

// Both programs count and send at once, many times: every count reaches the service or stays
// stored, none is lost and none is sent twice.
TEST_F(WebInfoTest, ProcessesCountingAndSendingAtOnceLoseNoCount) {
    WebInfoReceiverProcess receiver;
    TestZeltoHome::Store(kWeb, "WEB_URL", ZREG_SZ, receiver.URL + '\0');
    constexpr int kProcesses = 4;
    constexpr int kRounds = 12;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        const pid_t child = fork();
        if (child == 0) {
            const TZeltoAppIdentity identity{p % 2 == 0 ? "Kavix-Captura" : "Kavix-ServerFabrica", "Kavix",
                                             [] { return new TZeltoAppConfig; }};
            TZeltoAPP_StartBase(nullptr, 1, identity);
            int counted = 0;
            for (int round = 0; round < kRounds; round++) {
                TZeltoServiceWebInfo service;
                // An install is sent at once; an ordinary start is only counted after the first send.
                counted +=
                    service.Execute_App_Software_Usage(round % 2 == 0 ? APP_USAGE_INSTALL : APP_USAGE_START);
            }
            _exit(counted == kRounds ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(WaitChild(child, status), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string sent;
    for (int n = 1; n <= receiver.Requests(); n++)
        sent += receiver.Part(n, "content");
    const std::string stored = StoredHistory();
    // How many sends overlap depends on the machine's load (a send waits out another's in flight), so
    // only that some were made is certain; the sums below are what must hold.
    EXPECT_GT(CountersIn(sent, "TUI_Install"), 0);
    EXPECT_EQ(CountersIn(sent, "TUI_Install") + CountersIn(stored, "TUI_Install"), kProcesses * kRounds / 2);
    EXPECT_EQ(CountersIn(sent, "TUI_Open") + CountersIn(stored, "TUI_Open"), kProcesses * kRounds / 2);
}

// A send cut after the service took it goes again at the next start under the same report code,
// with the same counters, and is then taken away; counts made meanwhile are not part of it.
TEST_F(WebInfoTest, SendCutAfterTheServiceTookItGoesAgainAsTheSameReport) {
    WebInfoReceiverProcess slow({"--delay", "3"});
    Start(slow.URL, {{"WEB_TimeoutSec", 1}});
    TZeltoServiceWebInfo cut;
    EXPECT_EQ(cut.Execute_App_Software_Usage(APP_USAGE_INSTALL), 1);
    ASSERT_EQ(slow.Requests(), 1);  // taken, but the answer never arrived
    EXPECT_FALSE(SendTimeStored());
    const std::string firstCode = cut.CodReport.GetText();

    WebInfoReceiverProcess receiver;
    TZeltoServiceWebInfo next;
    next.Settings.URL = receiver.URL;
    EXPECT_EQ(next.Execute_App_Software_Usage(APP_USAGE_START), 1);
    ASSERT_EQ(receiver.Requests(), 1);
    EXPECT_EQ(receiver.Part(1, "content"), History(R"("TUI_Install":1)"));
    TZeltoJSON value;
    ASSERT_TRUE(value.LoadFromMemory(receiver.Part(1, "value").c_str()));
    EXPECT_EQ(std::string(value.GetValue("CodReport")), firstCode);
    EXPECT_TRUE(SendTimeStored());
    EXPECT_EQ(StoredHistory(), History(R"("TUI_Open":1)"));
}

// An uninstall run waits for its report up to the service's limit, not the ordinary 2 s.
TEST_F(WebInfoTest, UninstallRunWaitsForItsReportUpToTheServiceLimit) {
    WebInfoReceiverProcess slow({"--delay", "3"});
    TestZeltoHome::Store(kWeb, "WEB_URL", ZREG_SZ, slow.URL + '\0');
    TestZeltoHome::Store(kWeb, "WEB_TimeoutSec", ZREG_DWORD, Number(20));
    TZeltoMemory commandLine;
    commandLine.Add("UNINSTALL");
    TZeltoAPP_StartBase(&commandLine, 1, kIdentity);
    ASSERT_EQ(TZeltoAPP_StartUsageReport(), 1);
    TZeltoAPP_Destroy();
    EXPECT_EQ(slow.Requests(), 1);
    EXPECT_TRUE(SendTimeStored());
    EXPECT_EQ(StoredHistory(), "");
}

// Nothing is sent, and no error is logged, until an operator sets the address; the counting goes on.
TEST_F(WebInfoTest, NoAddressNoReportButTheCountGoesOn) {
    TestLogCapture log(0x01, 0xF000010Fu);
    TZeltoAPP_StartBase(nullptr, 1, kIdentity);
    TZeltoServiceWebInfo service;
    EXPECT_EQ(service.Settings.URL, "");
    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_INSTALL), 1);
    EXPECT_EQ(TZeltoConexHTTPPlatform::ActiveTransfers(), 0);
    EXPECT_EQ(StoredHistory(), History(R"("TUI_Install":1)"));
    EXPECT_FALSE(log.Contains("Falha ao enviar")) << log.Text();
    EXPECT_FALSE(log.Contains("curl")) << log.Text();
}

// A user, password or token in WEB_URL is shown as *** in every log line, libcurl's own trace
// included, whether the service answers or not.
TEST_F(WebInfoTest, SecretsInTheAddressAreMaskedInEveryLogLine) {
    TestLogCapture log(0x01, 0xFFFFFFFFu);
    WebInfoReceiverProcess receiver;
    TestLoopbackPort closed(TestLoopbackPort::Kind::Closed);
    const auto secretURL = [](const std::string& url) {
        return "http://kavix:s3cr3t@" + url.substr(std::strlen("http://")) + "?token=t0k3n&x";
    };
    for (const std::string& url : {closed.URL(), receiver.URL}) {
        TZeltoWebInfoSettings settings;
        settings.URL = secretURL(url);
        TZeltoServiceWebInfo service(settings);
        TZeltoJSON content;
        content.Add("a", 1);
        service.Request(TWI_App_Software_Usage, &content, nullptr);
    }
    ASSERT_EQ(receiver.Requests(), 1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("http://***@127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("/request.php?token=***&***"), std::string::npos) << text;
    EXPECT_NE(text.find("Authorization: ***"), std::string::npos) << text;
    for (const char* secret : {"s3cr3t", "t0k3n", "a2F2aXg6czNjcjN0" /* Base64 of kavix:s3cr3t */})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(TZeltoURLText, MasksUserPasswordAndQueryValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8780/request.php", "http://127.0.0.1:8780/request.php"},
        {"https://u:p@host/r.php", "https://***@host/r.php"},
        {"https://user@host", "https://***@host"},
        {"http://host/r?token=abc&k=v#top", "http://host/r?token=***&k=***#top"},
        {"http://host/r?abc", "http://host/r?***"},
        {"http://host/a@b", "http://host/a@b"},  // an @ in the path names no user
        {"", ""},
    };
    for (const auto& [url, shown] : cases)
        EXPECT_EQ(TZeltoURLText::Masked(url), shown) << url;
    EXPECT_EQ(TZeltoURLText::MaskedHead(
                  "POST /r.php?token=abc HTTP/1.1\r\nHost: h\r\nAuthorization: Basic eHg=\r\n"),
              "POST /r.php?token=*** HTTP/1.1\r\nHost: h\r\nAuthorization: ***\r\n");
}

// While one thread's report is in flight, another thread's exception writes its banner at once;
// both reports reach the service, one after the other.
TEST_F(WebInfoTest, ExceptionOnAnotherThreadWritesItsBannerWhileAReportIsInFlight) {
    WebInfoReceiverProcess slow({"--delay", "1"});
    Start(slow.URL);
    TestLogCapture log(0x01, 0xF000010Fu);
    std::thread first([] { ThrowingOperation(); });
    first.join();
    WaitUntil([] { return TZeltoConexHTTPPlatform::ActiveTransfers() != 0; });
    ASSERT_EQ(TZeltoConexHTTPPlatform::ActiveTransfers(), 1);
    EXPECT_EQ(ThrowingOperation(), 0);
    const std::string text = log.Text();
    size_t banners = 0;
    for (size_t at = text.find("Ocorreu um Exception"); at != std::string::npos;
         at = text.find("Ocorreu um Exception", at + 1))
        banners++;
    EXPECT_EQ(banners, 2u) << text;
    EXPECT_EQ(TZeltoConexHTTPPlatform::ActiveTransfers(), 1);  // the first report still in flight
    ASSERT_EQ(TZeltoExceptReports::WaitIdle(20000), 1);
    EXPECT_EQ(slow.Requests(), 2);
}

// A burst of exceptions queues a few reports and drops the rest with a line; none waits for them.
TEST_F(WebInfoTest, ExceptionReportsWaitInABoundedQueue) {
    TestLoopbackPort silent(TestLoopbackPort::Kind::Silent);
    Start(silent.URL(), {{"WEB_TimeoutSec", 600}});
    TestLogCapture log(0x01, 0xF000010Fu);
    for (int i = 0; i < TZeltoExceptReports::Capacity + 4; i++)
        EXPECT_EQ(ThrowingOperation(), 0);
    EXPECT_TRUE(log.Contains("Fila de relatorios de exception cheia")) << log.Text();
    TZeltoExceptReports::Stop(0);  // cut and joined
    EXPECT_EQ(TZeltoConexHTTPPlatform::ActiveTransfers(), 0);
}

namespace {

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count++;
    return count;
}

}  // namespace

// Shutdown never lets the report's worker run on past it: the worker is cut and joined, even while
// it waits for a store another program holds.
TEST_F(WebInfoTest, TheReportWorkerIsJoinedWhateverItWaitsFor) {
    TestLoopbackPort silent(TestLoopbackPort::Kind::Silent);
    Start(silent.URL(), {{"WEB_TimeoutSec", 600}});
    const size_t threads = ThreadCount();
    TZeltoRegistry_Linux holder;  // another program holding the store
    ASSERT_EQ(holder.Begin(), 0);
    ASSERT_EQ(TZeltoAPP_StartUsageReport(), 1);
    EXPECT_EQ(TZeltoUsageReport::Wait(100), 0);
    EXPECT_EQ(ThreadCount(), threads);
    holder.Rollback();
}

// A store held busy by another program costs the process one wait budget in all: start-up spends
// it, and the usage count then gives up at once instead of waiting again.
TEST_F(WebInfoTest, ABusyStoreCostsTheProcessOneWaitBudget) {
    TestZeltoHome::Store(kWeb, "WEB_ReportEnabled", ZREG_DWORD, Number(1));
    TZeltoRegistry_Linux holder;
    ASSERT_EQ(holder.Begin(), 0);
    TZeltoAPP_StartBase(nullptr, 1, kIdentity);
    const auto before = std::chrono::steady_clock::now();
    TZeltoServiceWebInfo service;
    EXPECT_EQ(service.Execute_App_Software_Usage(APP_USAGE_START), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    holder.Rollback();
}
