// Linux side of the semaphore: an unnamed POSIX semaphore shared by the threads of the process.
#include <semaphore.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>

#include "TZeltoDebug.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoSemaphore.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The thread sanitizer of this toolchain does not see sem_clockwait, so a timed Wait would not
// order the waiter after the Release it took, and every hand-over through it would be reported
// as a race. sem_post is seen and releases on the semaphore's address; this acquires on it.
void AcquiredByTimedWait([[maybe_unused]] sem_t* sem) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(sem);
#endif
}

}  // namespace

struct TZeltoSemaphoreHandle {
    sem_t sem;
    // POSIX semaphores have no ceiling of their own below SEM_VALUE_MAX. Reading the count and
    // posting under this lock keeps concurrent releases from passing MaxCount together; waits
    // only ever lower the count, so they need not take it.
    std::mutex releaseLock;
};

TZeltoSemaphore::TZeltoSemaphore() {
    auto* created = new (std::nothrow) TZeltoSemaphoreHandle;
    if (created == nullptr) {
        errno = ENOMEM;
    } else if (sem_init(&created->sem, 0, 0) != 0) {
        const int error = errno;
        delete created;
        created = nullptr;
        errno = error;
    }
    if (created == nullptr) {
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoSemaphore::TZeltoSemaphore", __LINE__,
                  "Falha na CreateSemaphore error=[%s]\n", ZTRP.GetLastErrorMessage());
        return;
    }
    handle = created;
}

TZeltoSemaphore::~TZeltoSemaphore() {
    if (handle == nullptr)
        return;
    sem_destroy(&handle->sem);
    delete handle;
    handle = nullptr;
}

int TZeltoSemaphore::Release(int Count) {
    if (handle == nullptr || Count <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(handle->releaseLock);
    int value = 0;
    if (sem_getvalue(&handle->sem, &value) != 0)
        return 0;
    if (value > MaxCount - Count)
        return 0;
    for (int i = 0; i < Count; ++i) {
        if (sem_post(&handle->sem) != 0)
            return 0;
    }
    return 1;
}

int TZeltoSemaphore::Wait(uint32_t TimeOutMs) {
    if (handle == nullptr)
        return 0;
    sem_t* sem = &handle->sem;
    if (TimeOutMs == 0) {
        while (sem_trywait(sem) != 0) {
            if (errno != EINTR)
                return 0;
        }
        return 1;
    }
    if (TimeOutMs == ZELTO_INFINITE) {
        while (sem_wait(sem) != 0) {
            if (errno != EINTR)
                return 0;
        }
        return 1;
    }
    // The deadline is fixed once, on the monotonic clock, so neither a signal that restarts the
    // wait nor a change of the wall clock stretches it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(TimeOutMs / 1000);
    deadline.tv_nsec += static_cast<long>(TimeOutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR)
            return 0;
    }
    AcquiredByTimedWait(sem);
    return 1;
}
