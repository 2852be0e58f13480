// The system thread behind a TZeltoThread. Each platform supplies these routines in its own file
// (TZeltoPlatform/Linux/TZeltoThreadPlatform_Linux.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "../TZeltoLib/TZeltoThread.h"

class TZeltoThreadPlatform {
  public:
    TZeltoThreadPlatform() = default;
    // Waits for a thread that was neither joined nor detached, so that dropping a record can never
    // end the process.
    ~TZeltoThreadPlatform();
    TZeltoThreadPlatform(const TZeltoThreadPlatform&) = delete;
    TZeltoThreadPlatform& operator=(const TZeltoThreadPlatform&) = delete;

    // Creates the thread running TZeltoThreadPlatform_ProcessInternal on this record. 1 on success;
    // 0 when a thread was already made from this record or the system refuses a new one.
    int Start();
    // Waits until the thread has ended. 1 when it was waited for; 0 when there is no thread to wait
    // for, or when called from the thread itself.
    int Join();
    // Lets the thread go on alone: it frees this record itself when its function returns. For an
    // owner destroyed by its own function, which cannot wait for itself. 1 when let go.
    int Detach();

    // The record whose function is running on the calling thread, or null.
    static TZeltoThreadPlatform* Running();

    std::thread hThreadID;
    // 1 from the creation of the thread until its function has returned.
    std::atomic<int32_t> HasThreadID{0};
    void* FuncParam = nullptr;
    TZeltoThread* ZeltoThread = nullptr;
    TZeltoThreadFunc FuncProcess = nullptr;

  private:
    friend int TZeltoThreadPlatform_ProcessInternal(TZeltoThreadPlatform* Platform);
    // Set by Detach; read by the thread procedure after the function, on the same thread.
    bool ownsItself = false;
};

// The thread procedure. Always 0.
int TZeltoThreadPlatform_ProcessInternal(TZeltoThreadPlatform* Platform);
