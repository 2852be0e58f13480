#include "TZeltoMutex.h"

#include <chrono>

#include "TZeltoDebug.h"
#include "TZeltoRotPadroes.h"

int TZeltoMutex::LockFor(uint32_t TimeOutMs) {
    if (TimeOutMs == 0)
        return handle.try_lock() ? 1 : 0;
    return handle.try_lock_for(std::chrono::milliseconds(TimeOutMs)) ? 1 : 0;
}

int TZeltoMutex::RefuseUnlock() {
    // The log takes locks of its own: a refusal met while reporting one is not reported again.
    thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoMutex::Unlock", __LINE__,
                  "Unlock recusado, a thread nao detem o mutex, ThreadID=[%u] Mutex=[%p]\n",
                  ZTRP.CurrentThreadID(), static_cast<void*>(this));
        reporting = false;
    }
    return 1;
}
