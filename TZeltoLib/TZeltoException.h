// The call-trace chain and the process-wide exception handler.
//
// Every traced operation keeps a TExceptCall frame on its stack while it runs. Frames are linked
// into a chain per thread, so the chain only ever holds frames of operations that are still
// running on that thread; the handler shows the calling thread's innermost frame.
#pragma once

#include <atomic>
#include <cstdint>

struct TExceptCall {
    TExceptCall* Prev;
    uint32_t Value;
    uint32_t ExceptionCode;
    uint32_t ExceptionFlags;
    uint64_t ExceptionAddress;
    const char* FileName;
    const char* FuncName;
    uint32_t LineNumber;
    uint32_t Reported;
};

// StateOfExceptionCall values.
constexpr int EXC_NoCallYet = 0;
constexpr int EXC_HaveCallInUse = 1;
constexpr int EXC_HaveAllocatedButDontHaveInUse = 2;

void ExceptCall_Push(TExceptCall* Frame, int Value, const char* FileName, const char* FuncName,
                     int LineNumber);
void ExceptCall_Pop(TExceptCall* Frame);

class TZeltoException {
  public:
    TZeltoException();
    ~TZeltoException() = default;
    TZeltoException(const TZeltoException&) = delete;
    TZeltoException& operator=(const TZeltoException&) = delete;

    // Clears the calling thread's state.
    void Reset();
    // Writes the exception banner for the calling thread's innermost traced operation.
    void Exception();

    // The calling thread's chain.
    static TExceptCall* CurrentExceptCall();
    static TExceptCall& LastExceptionCall();
    static int StateOfExceptionCall();

    // The threads writing an exception banner now.
    std::atomic<int> InException{0};
};

extern TZeltoException* g_Exception;

// While one lives, frames entered on this thread are still linked but do not replace
// LastExceptionCall. The debug log holds one while it writes a message.
class TZeltoExceptQuiet {
  public:
    TZeltoExceptQuiet();
    ~TZeltoExceptQuiet();
    TZeltoExceptQuiet(const TZeltoExceptQuiet&) = delete;
    TZeltoExceptQuiet& operator=(const TZeltoExceptQuiet&) = delete;
};

// What every catch-all of a traced operation does with the exception it caught.
void ZeltoException_Caught() noexcept;
