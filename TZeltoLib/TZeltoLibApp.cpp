#include "TZeltoLibApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "TZeltoAppConfig.h"
#include "TZeltoAppRandom.h"
#include "TZeltoConexHTTPPlatform.h"
#include "TZeltoCrashHandler.h"
#include "TZeltoCrashReport.h"
#include "TZeltoExceptReports.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"
#include "TZeltoUsageReport.h"
#include "ZeltoVersion.h"

TZeltoAppConfig* ZTCNF = nullptr;

namespace {

constexpr const char* kStartName = "TZeltoAPP_StartBase";
constexpr const char* kDestroyName = "TZeltoAPP_Destroy";

// The usage type start-up read from the command line, for the report sent once the program runs.
int gUsageType = APP_USAGE_START;

void FillIdentity(int showExceptionWindow, const TZeltoAppIdentity& identity) {
    TZeltoRotPadroes& rp = ZTRP;
    rp.ModulePathBuffer.Clear();
    rp.ModulePathInstallBuffer.Clear();
    rp.myAPP_DataHome(&rp.ModulePathBuffer);
    rp.ModulePathBuffer.Add("/Kavix");
    rp.ModulePathInstallBuffer.Add(&rp.ModulePathBuffer);
    rp.TitleShowBuffer.Clear();
    rp.TitleShowBuffer.AddFormat("%s - %s", identity.ModuleDesc, ZELTO_VERSION_TEXT);

    rp.myAPP_ModulePath = rp.ModulePathBuffer.GetText();
    rp.myAPP_ModulePathInstall = rp.ModulePathInstallBuffer.GetText();
    rp.myAPP_ModulePathConfig = rp.ModulePathBuffer.GetText();
    rp.myAPP_VersionInstall = ZELTO_VERSION_TEXT;
    rp.myAPP_ProductVersion = ZELTO_VERSION_TEXT;
    rp.myAPP_ModuleName = identity.ModuleName;
    rp.myAPP_ModuleDesc = identity.ModuleDesc;
    rp.myAPP_ModuleRegName = "Kavix";
    rp.myAPP_ConfigStore = 1;
    rp.myAPP_ProductCode = "XB207";
    rp.myAPP_ProductName = "Kavix";
    rp.myAPP_TitleShow = rp.TitleShowBuffer.GetText();
    rp.myAPP_BuildBinaryExt = "";
    rp.myAPP_BuildIsDebug = 0;
    rp.myAPP_UsageReportOff = 0;
    rp.myAPP_ShowExceptionWindow = showExceptionWindow;

    char* text =
        rp.FormatStr("Start %s: ZTRP.myAPP_ModulePath=[%s]", rp.myAPP_ModuleName, rp.myAPP_ModulePath);
    rp.ShowDebugPlatform(DBG_ERROR, text);
    std::free(text);
}

// The module and install paths; without them nothing the program keeps can be written, so a
// failure is reported where it is seen even before the log exists. 1 when both are there.
int CreateAppPaths() {
    TZeltoRotPadroes& rp = ZTRP;
    int result = 1;
    for (const char* path : {rp.myAPP_ModulePath, rp.myAPP_ModulePathInstall}) {
        if (rp.CreatePath(path, 1))
            continue;
        result = 0;
        char* text = rp.FormatStr("Falha ao criar o diretorio da aplicacao, PathName=[%s]", path);
        showDEBUG(DBG_ERROR, __FILE__, kStartName, __LINE__, "%s\n", text != nullptr ? text : path);
        rp.ShowDebugPlatform(DBG_ERROR, text);
        std::free(text);
    }
    return result;
}

// The configuration loads the settings and, with LOG_Enabled set, switches the log on.
void CreateConfiguration(const TZeltoAppIdentity& identity) {
    if (ZTCNF == nullptr && identity.CreateConfig != nullptr)
        ZTCNF = identity.CreateConfig();
}

// A settings store that does not work fully (damaged, held by another program, read-only) is told
// where the user sees it, besides the log: otherwise changed settings would vanish unnoticed.
void ReportStoreFault() {
    TZeltoMemory notice;
    if (ZTCNF == nullptr || ZTCNF->StoreNotice(&notice) == 0)
        return;
    TZeltoRotPadroes& rp = ZTRP;
    std::fprintf(stderr, "%s: %s\n", rp.myAPP_ModuleName, notice.GetText());
    std::fflush(stderr);
    showDEBUG(DBG_ERROR, __FILE__, kStartName, __LINE__, "%s\n", notice.GetText());
    rp.ShowDebugPlatform(DBG_ERROR, notice.GetText());
}

// From here on a fatal signal leaves its banner in the log and a crash file for the next start.
void InstallCrashHandler() {
    TZeltoMemory folder;
    TZeltoCrashReport::Folder(&folder);
    TZeltoCrashHandler::Install(folder.GetText(), g_Debug != nullptr ? g_Debug->FilePath() : nullptr,
                                ZTRP.myAPP_ShowExceptionWindow, ZTRP.myAPP_ModuleName);
}

void WriteStartBanner() {
    TZeltoRotPadroes& rp = ZTRP;
    showDEBUG(DBG_INFO_PLATFORM, __FILE__, kStartName, __LINE__,
              "START THE APPLICATION: PLATFORM=[%s] myAPP_ModuleName=[%s] myAPP_ModuleRegName=[%s]\n",
              rp.GetPlatform(), rp.myAPP_ModuleName, rp.myAPP_ModuleRegName);
    const struct {
        const char* format;
        const char* value;
    } lines[] = {
        {"ZTRP.myAPP_ModulePath.......:[%s]\n", rp.myAPP_ModulePath},
        {"ZTRP.myAPP_ModulePathInstall:[%s]\n", rp.myAPP_ModulePathInstall},
        {"ZTRP.myAPP_ModulePathConfig.:[%s]\n", rp.myAPP_ModulePathConfig},
        {"ZTRP.myAPP_ProductVersion...:[%s]\n", rp.myAPP_ProductVersion},
        {"ZTRP.myAPP_ModuleName.......:[%s]\n", rp.myAPP_ModuleName},
        {"ZTRP.myAPP_ModuleDesc.......:[%s]\n", rp.myAPP_ModuleDesc},
        {"ZTRP.myAPP_ModuleRegName....:[%s]\n", rp.myAPP_ModuleRegName},
        {"ZTRP.myAPP_ProductCode......:[%s]\n", rp.myAPP_ProductCode},
        {"ZTRP.myAPP_ProductName......:[%s]\n", rp.myAPP_ProductName},
        {"ZTRP.myAPP_TitleShow........:[%s]\n", rp.myAPP_TitleShow},
    };
    for (const auto& line : lines)
        showDEBUG(DBG_INFO, __FILE__, kStartName, __LINE__, line.format, line.value);
}

void WriteStopBanner() {
    showDEBUG(DBG_INFO, __FILE__, kDestroyName, __LINE__, "Disabling LOG\n");
    showDEBUG(DBG_INFO, __FILE__, kDestroyName, __LINE__,
              "############################# STOPPING THE APPLICATION #############################\n");
    showDEBUG(DBG_INFO_PLATFORM, __FILE__, kDestroyName, __LINE__,
              "STOPPING THE APPLICATION: PLATFORM=[%s] myAPP_ModuleName=[%s] myAPP_ModuleRegName=[%s]\n",
              ZTRP.GetPlatform(), ZTRP.myAPP_ModuleName, ZTRP.myAPP_ModuleRegName);
}

}  // namespace

int TZeltoAPP_UsageType(TZeltoMemory* CommandLine) {
    if (CommandLine == nullptr || CommandLine->LenFileData == 0)
        return APP_USAGE_START;
    ZTRP.UpperCase(CommandLine);
    if (CommandLine->FindInData("UNINSTALL") != nullptr)
        return APP_USAGE_UNINSTALL;
    if (CommandLine->FindInData("INSTALL") != nullptr)
        return APP_USAGE_INSTALL;
    return APP_USAGE_START;
}

int TZeltoAPP_StartBase(TZeltoMemory* CommandLine, int ShowExceptionWindow,
                        const TZeltoAppIdentity& Identity) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, kStartName, "<%s>\n");
    int pathsCreated = 0;
    trace.Run([&] {
        // Before any thread: libcurl's global state is set up once for the process.
        TZeltoConexHTTPPlatform::GlobalInit();
        FillIdentity(ShowExceptionWindow, Identity);
        pathsCreated = CreateAppPaths();
        ZeltoAppRandom().Seed();
        // The title stage joins here when the windows arrive.
        CreateConfiguration(Identity);
        ReportStoreFault();
        if (g_Exception == nullptr)
            g_Exception = new TZeltoException;
        InstallCrashHandler();
        WriteStartBanner();
        // Sent by TZeltoAPP_StartUsageReport once the program runs, so it never delays the window.
        gUsageType = TZeltoAPP_UsageType(CommandLine);
    });
    trace.Leave();
    // The later stages still run without the paths, as without a configuration, but the frame is
    // not complete.
    return pathsCreated != 0 && g_Debug != nullptr && ZTCNF != nullptr ? 1 : 0;
}

int TZeltoAPP_StartUsageReport() {
    return TZeltoUsageReport::Start(gUsageType);
}

int TZeltoAPP_WaitUsageReport() {
    return TZeltoUsageReport::Wait();
}

void TZeltoAPP_Destroy() {
    // No report outlives what it uses: both workers have ended before anything is deleted.
    TZeltoAPP_WaitUsageReport();
    TZeltoExceptReports::Stop();
    if (g_Exception != nullptr) {
        delete g_Exception;
        g_Exception = nullptr;
    }
    if (ZTCNF != nullptr) {
        delete ZTCNF;
        ZTCNF = nullptr;
    }
    if (g_Debug != nullptr) {
        WriteStopBanner();
        TZeltoDebug* log = g_Debug;
        g_Debug = nullptr;
        delete log;
    }
    TZeltoConexHTTPPlatform::GlobalCleanup();
}

int TZeltoAPP_RunEntry(void (*Loop)(void*), void* Param) {
    static constexpr const char* kEntryName = "TZeltoAPP_RunEntry";
    ZELTO_FRAME(trace, kEntryName);
    // Copied: the exception is gone once its handler ends.
    std::string what;
    try {
        Loop(Param);
        return 1;
    } catch (const std::exception& error) {
        what = error.what();
        ZeltoException_Caught();
    } catch (...) {
        ZeltoException_Caught();
    }
    const char* name = ZTRP.myAPP_ModuleName != nullptr ? ZTRP.myAPP_ModuleName : kEntryName;
    showDEBUG(DBG_ERROR, __FILE__, kEntryName, __LINE__, "Exception fora do loop de mensagens, what=[%s]\n",
              what.c_str());
    std::fprintf(stderr, "%s: erro interno inesperado%s%s; o programa será encerrado.\n", name,
                 what.empty() ? "" : ": ", what.c_str());
    std::fflush(stderr);
    return 0;
}

int TZeltoAPP_Main(int argc, char** argv, const TZeltoAppIdentity& Identity) {
    bool once = false;
    for (int i = 1; i < argc; i++)
        once = once || std::strcmp(argv[i], "--once") == 0;
    // Signals are blocked before any thread exists, so every later thread inherits the mask and
    // the main thread alone takes SIGINT and SIGTERM.
    ZTRP.BlockTerminationSignals();
    TZeltoMemory commandLine;
    commandLine.Add(argc > 1 ? argv[1] : "");
    TZeltoAPP_StartBase(&commandLine, 1, Identity);
    commandLine.Clear();
    TZeltoAPP_StartUsageReport();
    if (!once)
        ZTRP.WaitTerminationSignal();
    TZeltoAPP_Destroy();
    return 0;
}
