// Start-up and shutdown of the application frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ProgramProcess.h"
#include "TZeltoAppConfig.h"
#include "TZeltoException.h"
#include "TZeltoLibApp.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"
#include "TestZeltoHome.h"

namespace {

// The third member is null, so start-up gets no function to build a configuration with. That is
// why the first start-up test sees an incomplete frame, while the loading test passes
// &MakeTestConfig here instead.
const TZeltoAppIdentity kIdentity{"Kavix-Captura", "Kavix - Captura", nullptr};

// TZeltoAPP_UsageType takes a buffer pointer, so the text is wrapped in a TZeltoMemory first. A
// null text is passed on as a null pointer, so that case is checked as itself and not as an empty
// buffer.
int UsageOf(const char* text) {
    if (text == nullptr)
        return TZeltoAPP_UsageType(nullptr);
    TZeltoMemory buffer;
    buffer.Add(text);
    return TZeltoAPP_UsageType(&buffer);
}

}  // namespace

// The keyword is found anywhere in the text and in any case: "/REINSTALL" gives install and
// "x-uninstall-now" gives uninstall. "UnInstall" also contains "install" yet gives uninstall, so
// the uninstall match has to win over the install match.
TEST(TZeltoLibApp, UsageTypeFromFirstParameter) {
    struct Case {
        const char* text;
        int type;
    };
    const Case cases[] = {
        {nullptr, APP_USAGE_START},
        {"", APP_USAGE_START},
        {"--once", APP_USAGE_START},
        {"install", APP_USAGE_INSTALL},
        {"/REINSTALL", APP_USAGE_INSTALL},
        {"UnInstall", APP_USAGE_UNINSTALL},
        {"x-uninstall-now", APP_USAGE_UNINSTALL},
    };
    // Streaming a null char pointer into the message is undefined, so null cases are labelled
    // "(null)".
    for (const Case& c : cases)
        EXPECT_EQ(UsageOf(c.text), c.type) << (c.text ? c.text : "(null)");
}

TEST(TZeltoLibApp, StartFillsIdentityAndWritesBanners) {
    TestTempDir home;
    // The last argument 1 overwrites any ZELTO_HOME left by an earlier test; the module path then
    // becomes this home plus "/Kavix".
    setenv("ZELTO_HOME", home.path.c_str(), 1);
    const std::string modulePath = home / "Kavix";
    // The capture collects the log under the given header and level settings, so the start-up
    // banners can be read back through log.Text().
    TestLogCapture log(0x01, 0xF000010Fu);
    TZeltoMemory commandLine;
    commandLine.Add("--once");
    // No configuration module yet: start-up runs on, but reports that the frame is incomplete.
    EXPECT_EQ(TZeltoAPP_StartBase(&commandLine, 1, kIdentity), 0);
    // Start-up returned 0 but still created the exception handler; ASSERT stops here because the
    // handler pointer is kept below for comparison.
    ASSERT_NE(g_Exception, nullptr);

    EXPECT_EQ(ZTRP.myAPP_ModulePath, modulePath);
    EXPECT_EQ(ZTRP.myAPP_ModulePathInstall, modulePath);
    EXPECT_NE(ZTRP.myAPP_ModulePath, ZTRP.myAPP_ModulePathInstall);  // two buffers
    // The title joins the display name from kIdentity, " - ", and the version that also lands in
    // myAPP_VersionInstall: "Kavix - Captura" + " - " + "1.0.1".
    EXPECT_STREQ(ZTRP.myAPP_TitleShow, "Kavix - Captura - 1.0.1");
    EXPECT_STREQ(ZTRP.myAPP_VersionInstall, "1.0.1");
    EXPECT_STREQ(ZTRP.myAPP_ProductCode, "XB207");
    EXPECT_STREQ(ZTRP.myAPP_BuildBinaryExt, "");
    // The flag follows the second argument of TZeltoAPP_StartBase: 1 here, and 0 after the later
    // call that passes 0.
    EXPECT_EQ(ZTRP.myAPP_ShowExceptionWindow, 1);

    const std::string text = log.Text();
    // rfind with position 0 can only match at the very start, so this checks that the opening head
    // banner is the first thing captured.
    EXPECT_EQ(text.rfind("[DBHEAD]: <TZeltoAPP_StartBase>\n", 0), 0u);
    EXPECT_NE(text.find("[DBINFO]:  ZTRP.myAPP_ModulePath.......:[" + modulePath + "]\n"), std::string::npos);
    EXPECT_NE(text.find("[DBINFO]:  ZTRP.myAPP_TitleShow........:[Kavix - Captura - 1.0.1]\n"),
              std::string::npos);
    EXPECT_EQ(text.find("START THE APPLICATION"), std::string::npos);  // platform channel only
    EXPECT_NE(text.find("[DBHEAD]: </TZeltoAPP_StartBase>\n"), std::string::npos);

    // A second start keeps the handler it made the first time.
    TZeltoException* first = g_Exception;
    // A null command line and a 0 flag: the handler pointer must stay the same, while the window
    // flag must follow the new argument.
    TZeltoAPP_StartBase(nullptr, 0, kIdentity);
    EXPECT_EQ(g_Exception, first);
    EXPECT_EQ(ZTRP.myAPP_ShowExceptionWindow, 0);
}

namespace {

// Stands in for a program's configuration: records whether the log was still there when it went.
class TestConfig : public TZeltoAppConfig {
  public:
    // Records whether g_Debug still existed when shutdown deleted the configuration, so the
    // shutdown test can check that the configuration goes before the log.
    ~TestConfig() override { logAliveAtDelete = g_Debug != nullptr; }
    // It is static so the destructor can write it after the object is gone and the test can still
    // read it.
    static inline bool logAliveAtDelete = false;
};

}  // namespace

TEST(TZeltoLibApp, DestroyDeletesInOrderAndWritesStopBanner) {
    TestZeltoHome home;
    TZeltoMemory tail;
    g_Debug = new TZeltoDebug;
    // The {} zeroes every field not set below; memory output sends each log line into tail, which
    // is declared in the test and so outlives g_Debug.
    TDebugSetup setup{};
    setup.TypeOut = DBG_OUT_MEMORY;
    setup.HeadInfo = 0x01;
    setup.Level = 0xF000010F;
    setup.Memory = &tail;
    g_Debug->Config_Add(&setup);
    // The configuration is in place before start-up, so start-up finds both log and configuration
    // and returns 1.
    ZTCNF = new TestConfig;
    EXPECT_EQ(TZeltoAPP_StartBase(nullptr, 1, kIdentity), 1);  // log and configuration both exist

    TZeltoAPP_Destroy();
    EXPECT_EQ(g_Exception, nullptr);
    EXPECT_EQ(ZTCNF, nullptr);
    EXPECT_EQ(g_Debug, nullptr);
    EXPECT_TRUE(TestConfig::logAliveAtDelete);
    // Read only after TZeltoAPP_Destroy, so the text holds the last lines the log wrote before it
    // was deleted.
    const std::string text(tail.GetText());
    EXPECT_NE(
        text.find("[DBINFO]:Disabling LOG\n[DBINFO]:############################# STOPPING THE APPLICATION "
                  "#############################\n"),
        std::string::npos);
    TZeltoAPP_Destroy();  // a second shutdown finds nothing left to do
}

TEST(TZeltoLibApp, StartCreatesTheModulePath) {
    TestTempDir tmp;
    // Several missing levels above the module path.
    const std::string home = tmp / "data/zelto";
    setenv("ZELTO_HOME", home.c_str(), 1);
    // The return value is not checked; only the directory made along the way matters. The
    // following Destroy clears the globals for later tests.
    TZeltoAPP_StartBase(nullptr, 1, kIdentity);
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Kavix"));
    TZeltoAPP_Destroy();
}

TEST(TZeltoLibApp, StartFailsWhenTheModulePathCannotBeMade) {
    TestTempDir tmp;
    // The home is a regular file holding "x", so creating home + "/Kavix" beneath it cannot
    // succeed.
    const std::string home = tmp.File("not-a-directory", "x");
    setenv("ZELTO_HOME", home.c_str(), 1);
    TestLogCapture log(0x01, 0x8u);
    ZTCNF = new TestConfig;
    // Log and configuration are there, but without its directory the program cannot keep anything.
    EXPECT_EQ(TZeltoAPP_StartBase(nullptr, 1, kIdentity), 0);
    // The error line is matched word for word, with the full path that could not be made.
    const std::string line = "Falha ao criar o diretorio da aplicacao, PathName=[" + home + "/Kavix]\n";
    EXPECT_TRUE(log.Contains(line.c_str())) << log.Text();
    EXPECT_NE(g_Exception, nullptr);  // the later stages still ran
    TZeltoAPP_Destroy();
}

namespace {

// A plain function with the shape the identity's third member expects, returning a fresh
// TestConfig.
TZeltoAppConfig* MakeTestConfig() {
    return new TestConfig;
}

}  // namespace

TEST(TZeltoLibApp, StartLoadsTheConfigurationWhichSwitchesTheLogOn) {
    TestZeltoHome home;
    const TZeltoAppIdentity identity{"Kavix-Captura", "Kavix - Captura", &MakeTestConfig};
    // Writes a four-byte value under that key in the test home's settings; the loaded
    // configuration reads it and switches the log to its file.
    TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\Log", "LOG_Enabled", 4, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(TZeltoAPP_StartBase(nullptr, 1, identity), 1);  // log and configuration both exist
    ASSERT_NE(ZTCNF, nullptr);
    EXPECT_EQ(ZTCNF->GetValueText("AppPath"), home / "Kavix");
    TZeltoAppConfig* first = ZTCNF;
    // The configuration pointer must survive a second start-up unchanged, just as the exception
    // handler does.
    TZeltoAPP_StartBase(nullptr, 1, identity);
    EXPECT_EQ(ZTCNF, first);  // a second start keeps it
    // Shutdown runs before the file is read, so the stop banner is already written when the order
    // start < banner < stop is checked.
    TZeltoAPP_Destroy();

    const std::string text = FileContent(home / "Kavix/Log/LNX-X64_Kavix-Captura.log");
    const size_t start = text.find("START THE APPLICATION #####");
    const size_t banner = text.find("ZTRP.myAPP_ModulePath.......:[" + home / "Kavix" + "]");
    const size_t stop = text.find("STOPPING THE APPLICATION #####");
    EXPECT_NE(start, std::string::npos) << text;
    EXPECT_NE(banner, std::string::npos);
    EXPECT_NE(stop, std::string::npos);
    EXPECT_TRUE(start < banner && banner < stop);
}

// An exception thrown by an event handler leaves the message loop; the entry reports it, tells the
// user and still runs shutdown, and the program ends with a failure.
TEST(TZeltoLibApp, ExceptionEscapingTheMessageLoopRunsShutdown) {
    TestZeltoHome home;
    TestZeltoHome::Store("SOFTWARE\\Zelto\\Kavix\\Log", "LOG_Enabled", 4, std::string("\x01\0\0\0", 4));
    // The Qt offscreen platform lets the child program start its window system without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Runs the separate program named by ZELTO_TEST_ESCAPING_LOOP; its message to the user is read
    // back from stderr.txt in the test home.
    ProgramProcess program({ZELTO_TEST_ESCAPING_LOOP}, "/dev/null", home / "stderr.txt");
    EXPECT_EQ(program.Wait(), 1);
    const std::string told = FileContent(home / "stderr.txt");
    EXPECT_NE(
        told.find("Kavix-Captura: erro interno inesperado: falha de teste; o programa será encerrado.\n"),
        std::string::npos)
        << told;
    const std::string text = FileContent(home / "Kavix/Log/LNX-X64_Kavix-Captura.log");
    const size_t banner = text.find("Ocorreu um Exception");
    const size_t what = text.find("Exception fora do loop de mensagens, what=[falha de teste]");
    const size_t stop = text.find("STOPPING THE APPLICATION #####");
    EXPECT_NE(banner, std::string::npos) << text;
    EXPECT_NE(what, std::string::npos) << text;
    // The exception banner must come before its what() text, and both must come before the stop
    // banner, which shows that shutdown ran after the report.
    EXPECT_TRUE(banner < what && what < stop) << text;
}
