#include "TZeltoException.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "TZeltoAppConfig.h"
#include "TZeltoDebug.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoServiceWebInfo.h"

TZeltoException* g_Exception = nullptr;

namespace {

struct TExceptChain {
    TExceptCall* Current = nullptr;
    TExceptCall Last{};
    int State = EXC_NoCallYet;
    int Quiet = 0;
};

thread_local TExceptChain tChain;
// Set while this thread reports: an exception raised meanwhile is dropped.
thread_local bool tInException = false;
// One banner at a time, so that two threads' lines never interleave.
std::mutex gBannerMutex;

constexpr const char* kName = "TZeltoException::Exception";

// One banner line, to the log and the standard error.
__attribute__((format(printf, 2, 3))) void BannerLine(int line, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    showDEBUG(DBG_ERROR, __FILE__, kName, line, "%s", text);
    std::fputs(text, stderr);
}

void WriteFrame(TExceptCall* frame) {
    frame->Reported = 1;
    BannerLine(__LINE__, "######## ExceptionCode.......:[0x%X]\n", frame->ExceptionCode);
    BannerLine(__LINE__, "######## ExceptionFlags......:[0x%X]\n", frame->ExceptionFlags);
    BannerLine(__LINE__, "######## ExceptionAddress....:[0x%X]\n",
               static_cast<uint32_t>(frame->ExceptionAddress));
    BannerLine(__LINE__, "######## LineNumber..........:[%d]\n", frame->LineNumber);
    BannerLine(__LINE__, "######## FileName............:[%s]\n", frame->FileName ? frame->FileName : "NULL");
    BannerLine(__LINE__, "######## FuncName............:[%s]\n", frame->FuncName ? frame->FuncName : "NULL");
}

// The banner's first lines and the frame shown (the current one, or in state 2 the last entered);
// the frame shown or null.
TExceptCall* WriteBanner(int showWindow, int state) {
    BannerLine(__LINE__,
               "################################ Ocorreu um Exception  ################################\n");
    BannerLine(__LINE__, "######## myAPP_ShowExceptionWindow.......:[%d]\n", showWindow);
    BannerLine(__LINE__, "######## StateOfExceptionCall:[0x%X]\n", state);
    BannerLine(__LINE__, "######## CurrentExceptCall...:[%p]\n", static_cast<void*>(tChain.Current));
    TExceptCall* shown = tChain.Current;
    if (state == EXC_HaveAllocatedButDontHaveInUse) {
        BannerLine(__LINE__,
                   "######## WARNING: Showing the LastExceptionCall / StateOfExceptionCall == "
                   "EXC_HaveAllocatedButDontHaveInUse\n");
        shown = &tChain.Last;
    }
    if (shown != nullptr)
        WriteFrame(shown);
    return shown;
}

}  // namespace

void ExceptCall_Push(TExceptCall* Frame, int Value, const char* FileName, const char* FuncName,
                     int LineNumber) {
    std::memset(Frame, 0, sizeof(*Frame));
    Frame->Value = static_cast<uint32_t>(Value);
    Frame->FileName = FileName;
    Frame->FuncName = FuncName;
    Frame->LineNumber = static_cast<uint32_t>(LineNumber);
    if (g_Exception == nullptr)
        return;
    TExceptChain& chain = tChain;
    Frame->Prev = chain.Current;
    chain.Current = Frame;
    chain.State = EXC_HaveCallInUse;
    if (chain.Quiet == 0)
        chain.Last = *Frame;
}

TZeltoExceptQuiet::TZeltoExceptQuiet() {
    tChain.Quiet++;
}
TZeltoExceptQuiet::~TZeltoExceptQuiet() {
    tChain.Quiet--;
}

void ExceptCall_Pop(TExceptCall* Frame) {
    TExceptChain& chain = tChain;
    // Unlink by identity rather than by the handler's presence: a frame linked before the handler
    // was deleted must still leave the chain, or the chain would point at a dead stack frame.
    if (chain.Current != Frame)
        return;
    chain.Current = Frame->Prev;
    if (chain.Current == nullptr && g_Exception != nullptr)
        chain.State = EXC_HaveAllocatedButDontHaveInUse;
}

TZeltoException::TZeltoException() {
    Reset();
}

void TZeltoException::Reset() {
    tChain.State = EXC_NoCallYet;
    std::memset(&tChain.Last, 0, sizeof(tChain.Last));
    tInException = false;
    InException = 0;
}

TExceptCall* TZeltoException::CurrentExceptCall() {
    return tChain.Current;
}
TExceptCall& TZeltoException::LastExceptionCall() {
    return tChain.Last;
}
int TZeltoException::StateOfExceptionCall() {
    return tChain.State;
}

void TZeltoException::Exception() {
    // Each thread reports its own exceptions; only one raised while this thread reports is dropped.
    if (tInException)
        return;
    tInException = true;
    InException++;
    // Nothing the handler calls (the configuration, the report) may replace the frame it reports.
    TZeltoExceptQuiet quiet;
    const int showWindow = ZTRP.myAPP_ShowExceptionWindow;
    const int state = tChain.State;
    showDEBUG(DBG_HEAD_MAIN, __FILE__, kName, __LINE__, "<%s myAPP_ShowExceptionWindow=[%d]>\n", kName,
              showWindow);
    TExceptCall* shown = nullptr;
    int reportEnabled = 1;
    {
        std::lock_guard<std::mutex> banner(gBannerMutex);
        shown = WriteBanner(showWindow, state);
        if (ZTCNF != nullptr) {
            BannerLine(__LINE__, "######## ZTCONFIG............:[%p]\n", static_cast<void*>(ZTCNF));
            reportEnabled = ZTCNF->GetValueInt("EXC_ReportEnabled");
        }
        BannerLine(__LINE__, "######## EXC_ReportEnabled...:[%d]\n", reportEnabled);
        BannerLine(
            __LINE__,
            "#######################################################################################\n");
        std::fflush(stderr);
    }
    if (reportEnabled != 0) {
        TZeltoServiceWebInfo service;
        service.Execute_App_Except_Report(showWindow, state, shown);
    }
    if (showWindow != 0) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
                  "Implementar a chamada do FormSysException e DefaultZeltoGUI\n");
    }
    showDEBUG(DBG_HEAD_MAIN, __FILE__, kName, __LINE__, "</%s>\n", kName);
    InException--;
    tInException = false;
}

void ZeltoException_Caught() noexcept {
    try {
        if (g_Exception != nullptr)
            g_Exception->Exception();
    } catch (...) {
        // A failure while reporting is dropped: nothing may escape a catch-all.
    }
}
