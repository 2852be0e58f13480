// A worker thread that runs one function with one parameter and can be stopped from outside.
//
// Stop never kills the thread: it clears ThreadRunning and then waits until the function has
// returned. The function must therefore end by itself once its owner asks it to. Before calling
// Stop the owner makes the function's loop end: it closes the port or socket the function blocks
// on, clears any running flag of its own that the loop tests and wakes any wait the function may
// be in (a semaphore, a condition). A loop that polls ThreadRunning needs nothing more, since
// Stop clears it before it waits. A function that never returns makes Stop (and the destructor)
// wait forever.
//
// The function must not call Stop or Start of its own thread object: both refuse and return 0.
// If the function destroys its own thread object, the thread is let go (detached) and frees its
// platform record itself when the function returns.
//
// The platform record and the system thread of a run are released by Stop, by the next Start or
// by the destructor, whichever comes first; a function that returned by itself leaves them until
// then.
#pragma once

#include <atomic>
#include <cstdint>

#include "TZeltoMutex.h"

using TZeltoThreadFunc = void (*)(void*);

class TZeltoThreadPlatform;

class TZeltoThread {
  public:
    TZeltoThread() = default;
    ~TZeltoThread();
    TZeltoThread(const TZeltoThread&) = delete;
    TZeltoThread& operator=(const TZeltoThread&) = delete;

    // Runs SetFuncProcess(SetFuncParam) on a new thread, which may begin before Start returns.
    // 1 on success; 0 while a run is still on (ThreadRunning set) or when the thread cannot be made.
    // The previous run is released first; should its function still be running because someone
    // cleared ThreadRunning by hand, Start waits for it as Stop would.
    int Start(TZeltoThreadFunc SetFuncProcess, void* SetFuncParam);
    // Clears ThreadRunning and waits until the function has returned. The value ThreadRunning
    // had on entry: 1 when a running thread was stopped.
    int Stop();

    TZeltoMutex Mutex;
    // 1 from Start until the function returns or Stop is called.
    std::atomic<uint8_t> ThreadRunning{0};
    TZeltoThreadPlatform* Platform = nullptr;

  private:
    bool IsCallingThread() const;
    void ReleasePlatform();
};
