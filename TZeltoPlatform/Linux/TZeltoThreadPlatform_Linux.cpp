// Linux side of the worker thread: one std::thread per run.
#include <system_error>
#include <thread>

#include "TZeltoCrashHandler.h"
#include "TZeltoThreadPlatform.h"
#include "TZeltoTrace.h"

namespace {

// The record whose function runs on this thread. It lets TZeltoThread recognise a call from its
// own function without taking its lock, which a Stop on another thread holds while it waits for
// that very function.
thread_local TZeltoThreadPlatform* tRunning = nullptr;

}  // namespace

TZeltoThreadPlatform::~TZeltoThreadPlatform() {
    if (!hThreadID.joinable())
        return;
    try {
        if (hThreadID.get_id() == std::this_thread::get_id()) {
            hThreadID.detach();
        } else {
            hThreadID.join();
        }
    } catch (...) {
        ZeltoException_Caught();
    }
}

TZeltoThreadPlatform* TZeltoThreadPlatform::Running() {
    return tRunning;
}

int TZeltoThreadPlatform::Start() {
    ZELTO_TRACE(trace, DBG_HEAD_THREADPLATFORM, "TZeltoThreadPlatform::Start", "<%s ZeltoThread=[%p]>\n",
                static_cast<void*>(ZeltoThread));
    int result = 0;
    trace.Run([&] {
        // A record that has had its thread is spent, even once the function has returned: assigning
        // a new thread over one not yet waited for would end the process.
        if (HasThreadID != 0 || hThreadID.joinable()) {
            ZELTO_LOG(trace, DBG_ERROR, "A thread ja esta em execução\n");
            return;
        }
        // Set before the thread exists, since a function that returns at once clears it again.
        HasThreadID = 1;
        try {
            hThreadID = std::thread(TZeltoThreadPlatform_ProcessInternal, this);
        } catch (const std::system_error&) {
            HasThreadID = 0;
            ZELTO_LOG(trace, DBG_ERROR, "Falha na CreateThread\n");
            return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoThreadPlatform::Join() {
    ZELTO_TRACE(trace, DBG_HEAD_THREADPLATFORM, "TZeltoThreadPlatform::Join", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        if (!hThreadID.joinable() || hThreadID.get_id() == std::this_thread::get_id())
            return;
        hThreadID.join();
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoThreadPlatform::Detach() {
    ZELTO_TRACE(trace, DBG_HEAD_THREADPLATFORM, "TZeltoThreadPlatform::Detach", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        // Only the thread itself may let its record go: the thread procedure reads ownsItself after
        // the function returns, which is then ordered after this on the same thread.
        if (tRunning != this || !hThreadID.joinable())
            return;
        hThreadID.detach();
        ZeltoThread = nullptr;
        ownsItself = true;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoThreadPlatform_ProcessInternal(TZeltoThreadPlatform* Platform) {
    ZELTO_TRACE(trace, DBG_HEAD_THREADPLATFORM, "TZeltoThreadPlatform_ProcessInternal",
                "<%s Platform=[%p]>\n", static_cast<void*>(Platform));
    if (Platform == nullptr) {
        ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, ZeltoThreadPlatform=[%p]\n",
                  static_cast<void*>(Platform));
        return trace.Leave(0);
    }
    if (Platform->ZeltoThread == nullptr) {
        ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, ZeltoThread=[%p]\n",
                  static_cast<void*>(Platform->ZeltoThread));
        Platform->HasThreadID = 0;
        return trace.Leave(0);
    }
    // The owner's ThreadRunning was set by Start before this thread existed. Setting it again here
    // would undo a Stop that came before the thread got to run, and that Stop would wait forever.
    tRunning = Platform;
    {
        // A stack overflow on this thread still reaches the crash handler.
        TZeltoCrashHandler::ThreadStack crashStack;
        trace.Run([&] { Platform->FuncProcess(Platform->FuncParam); });
    }
    tRunning = nullptr;
    // No owner left when the function destroyed it (see Detach).
    if (Platform->ZeltoThread != nullptr)
        Platform->ZeltoThread->ThreadRunning = 0;
    Platform->HasThreadID = 0;
    if (Platform->ownsItself)
        delete Platform;
    return trace.Leave(0);
}
