#include "TZeltoThread.h"

#include <new>

#include "TZeltoThreadPlatform.h"
#include "TZeltoTrace.h"

TZeltoThread::~TZeltoThread() {
    ZELTO_FRAME(trace, "TZeltoThread::~TZeltoThread");
    trace.Run([&] {
        if (!IsCallingThread()) {
            Stop();
            return;
        }
        // Destroyed by its own function: the thread cannot wait for itself, so it is let go and
        // frees its record when the function returns. The lock orders this after the Start that
        // stored the thread in the record.
        TZeltoMutex::Guard guard(Mutex);
        ThreadRunning = 0;
        TZeltoThreadPlatform::Running()->Detach();
        Platform = nullptr;
    });
}

bool TZeltoThread::IsCallingThread() const {
    const TZeltoThreadPlatform* running = TZeltoThreadPlatform::Running();
    return running != nullptr && running->ZeltoThread == this;
}

void TZeltoThread::ReleasePlatform() {
    if (Platform == nullptr)
        return;
    Platform->Join();
    delete Platform;
    Platform = nullptr;
}

int TZeltoThread::Start(TZeltoThreadFunc SetFuncProcess, void* SetFuncParam) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoThread::Start", "<%s SetFuncProcess=[%p] SetFuncParam=[%p]>\n",
                reinterpret_cast<void*>(SetFuncProcess), SetFuncParam);
    int result = 0;
    trace.Run([&] {
        // From its own function the thread is running by definition; checked before the lock,
        // which a Stop on another thread may hold while it waits for this very function.
        if (IsCallingThread()) {
            ZELTO_LOG(trace, DBG_ERROR, "Thread ja esta em execução\n");
            return;
        }
        TZeltoMutex::Guard guard(Mutex);
        if (ThreadRunning != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Thread ja esta em execução\n");
            return;
        }
        if (SetFuncProcess == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetFuncProcess=[%p]\n",
                      reinterpret_cast<void*>(SetFuncProcess));
            return;
        }
        // The previous run's function has returned by itself; its thread has at most its last
        // steps to finish.
        ReleasePlatform();
        Platform = new (std::nothrow) TZeltoThreadPlatform;
        if (Platform == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao criar TZeltoThreadPlatform\n");
            return;
        }
        Platform->ZeltoThread = this;
        Platform->FuncProcess = SetFuncProcess;
        Platform->FuncParam = SetFuncParam;
        // Set before the thread exists, so that a Stop arriving before the thread runs is not
        // undone by it (the thread procedure never sets it).
        ThreadRunning = 1;
        if (Platform->Start() == 0) {
            ThreadRunning = 0;
            ReleasePlatform();
            return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoThread::Stop() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoThread::Stop", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        // Waiting for itself would never end, and the lock may be held by a Stop that waits for it.
        if (IsCallingThread()) {
            ZELTO_LOG(trace, DBG_ERROR, "Stop chamado pela propria thread, ignorado\n");
            return;
        }
        TZeltoMutex::Guard guard(Mutex);
        result = ThreadRunning.exchange(0);
        ReleasePlatform();
    });
    return trace.Leave(result);
}
