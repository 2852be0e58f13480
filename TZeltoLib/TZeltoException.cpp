#include "TZeltoException.h"

#include <cstring>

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

constexpr const char* kName = "TZeltoException::Exception";

void WriteFrame(TExceptCall* frame) {
    frame->Reported = 1;
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## ExceptionCode.......:[0x%X]\n",
              frame->ExceptionCode);
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## ExceptionFlags......:[0x%X]\n",
              frame->ExceptionFlags);
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## ExceptionAddress....:[0x%X]\n",
              static_cast<uint32_t>(frame->ExceptionAddress));
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## LineNumber..........:[%d]\n",
              frame->LineNumber);
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## FileName............:[%s]\n",
              frame->FileName ? frame->FileName : "NULL");
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## FuncName............:[%s]\n",
              frame->FuncName ? frame->FuncName : "NULL");
}

// The banner's first lines and the frame shown (the current one, or in state 2 the last entered);
// the frame shown or null.
TExceptCall* WriteBanner(int showWindow, int state) {
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
              "################################ Ocorreu um Exception  ################################\n");
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## myAPP_ShowExceptionWindow.......:[%d]\n",
              showWindow);
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## StateOfExceptionCall:[0x%X]\n", state);
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## CurrentExceptCall...:[%p]\n",
              static_cast<void*>(tChain.Current));
    TExceptCall* shown = tChain.Current;
    if (state == EXC_HaveAllocatedButDontHaveInUse) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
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
    if (InException.exchange(1) != 0)
        return;
    // Nothing the handler calls (the configuration, the report) may replace the frame it reports.
    TZeltoExceptQuiet quiet;
    const int showWindow = ZTRP.myAPP_ShowExceptionWindow;
    const int state = tChain.State;
    showDEBUG(DBG_HEAD_MAIN, __FILE__, kName, __LINE__, "<%s myAPP_ShowExceptionWindow=[%d]>\n", kName,
              showWindow);
    TExceptCall* shown = WriteBanner(showWindow, state);
    int reportEnabled = 1;
    if (ZTCNF != nullptr) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## ZTCONFIG............:[%p]\n",
                  static_cast<void*>(ZTCNF));
        reportEnabled = ZTCNF->GetValueInt("EXC_ReportEnabled");
    }
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "######## EXC_ReportEnabled...:[%d]\n", reportEnabled);
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
              "#######################################################################################\n");
    if (reportEnabled != 0) {
        TZeltoServiceWebInfo service;
        service.Execute_App_Except_Report(showWindow, state, shown);
    }
    if (showWindow != 0) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
                  "Implementar a chamada do FormSysException e DefaultZeltoGUI\n");
    }
    showDEBUG(DBG_HEAD_MAIN, __FILE__, kName, __LINE__, "</%s>\n", kName);
    InException = 0;
}

void ZeltoException_Caught() noexcept {
    try {
        if (g_Exception != nullptr)
            g_Exception->Exception();
    } catch (...) {
        // A failure while reporting is dropped: nothing may escape a catch-all.
    }
}
