// The trace convention of every library operation, written once.
//
// A traced operation writes its enter line, keeps a trace frame in the calling thread's chain while
// its body runs inside a catch-all, then drops the frame and writes its leave line:
//
//     int TZeltoThread::Start(...) {
//         ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoThread::Start", "<%s SetFuncParam=[%p]>\n", param);
//         int result = 0;
//         trace.Run([&] { ...; result = 1; });
//         return trace.Leave(result);
//     }
//
// Operations that only keep a frame and a catch-all (the byte buffer, the list) use ZELTO_FRAME.
// An exception caught by Run goes to the exception handler; the operation then returns whatever its
// result variable held at that moment.
#pragma once

#include <utility>

#include "TZeltoDebug.h"
#include "TZeltoException.h"

// The catch-all of the convention: runs Body and hands whatever it throws to the exception handler.
template <typename Body>
void ZeltoGuardedRun(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        ZeltoException_Caught();
    }
}

class TZeltoTrace {
  public:
    TZeltoTrace(int HeadLevel, const char* FileName, const char* FuncName, int LineNumber)
        : headLevel(HeadLevel), fileName(FileName), funcName(FuncName), lineNumber(LineNumber) {
        ExceptCall_Push(&frame, 0, FileName, FuncName, LineNumber);
    }
    ~TZeltoTrace() { Pop(); }
    TZeltoTrace(const TZeltoTrace&) = delete;
    TZeltoTrace& operator=(const TZeltoTrace&) = delete;

    template <typename Body>
    void Run(Body&& body) noexcept {
        ZeltoGuardedRun(std::forward<Body>(body));
    }

    // Drops the frame and writes "</name result=[n]>"; returns Result.
    int Leave(int Result) {
        Pop();
        if (headLevel != 0)
            showDEBUG(headLevel, fileName, funcName, lineNumber, "</%s result=[%d]>\n", funcName, Result);
        return Result;
    }
    // Drops the frame and writes a leave line of the operation's own form, whose first two values
    // are the name and the result; returns Result.
    template <typename... Args>
    int LeaveWith(int Result, const char* Format, Args... More) {
        Pop();
        if (headLevel != 0)
            showDEBUG(headLevel, fileName, funcName, lineNumber, Format, funcName, Result, More...);
        return Result;
    }
    // Drops the frame and writes "</name>" for an operation without a result.
    void Leave() {
        Pop();
        if (headLevel != 0)
            showDEBUG(headLevel, fileName, funcName, lineNumber, "</%s>\n", funcName);
    }

    const char* FuncName() const { return funcName; }

  private:
    void Pop() {
        if (!popped)
            ExceptCall_Pop(&frame);
        popped = true;
    }

    TExceptCall frame;
    int headLevel;
    const char* fileName;
    const char* funcName;
    int lineNumber;
    bool popped = false;
};

// Enter line (its first value is the operation's name), then the frame.
#define ZELTO_TRACE(var, level, name, fmt, ...)                                              \
    showDEBUG((level), __FILE__, (name), __LINE__, (fmt), (name)__VA_OPT__(, ) __VA_ARGS__); \
    TZeltoTrace var((level), __FILE__, (name), __LINE__)

// Frame and catch-all only, no enter or leave line.
#define ZELTO_FRAME(var, name) TZeltoTrace var(0, __FILE__, (name), __LINE__)

// A line written from inside a traced operation, under that operation's name and the caller's line.
#define ZELTO_LOG(var, level, fmt, ...) \
    showDEBUG((level), __FILE__, (var).FuncName(), __LINE__, (fmt)__VA_OPT__(, ) __VA_ARGS__)
