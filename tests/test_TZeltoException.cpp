// The trace chain, the guarded-call convention and the exception banner.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "TZeltoException.h"
#include "TZeltoTrace.h"
#include "TestLogCapture.h"

namespace {

// A traced operation whose body throws after setting its result.
int ThrowingOperation(int resultBeforeThrow) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TTest::Throwing", "<%s Value=[%d]>\n", resultBeforeThrow);
    int result = 0;
    // The body sets the result and then throws; Run catches the exception, so the caller still
    // gets the value set before the throw.
    trace.Run([&] {
        result = resultBeforeThrow;
        throw std::runtime_error("boom");
    });
    // Leave hands the result back, as the guarded-call test expects: 7 in, 7 out.
    return trace.Leave(result);
}

// Records the current call record from inside Run, while the frame is still live: nullptr when no
// handler is installed.
int NestedInner(TExceptCall** seenCurrent) {
    ZELTO_FRAME(trace, "TTest::Inner");
    int result = 0;
    trace.Run([&] {
        *seenCurrent = TZeltoException::CurrentExceptCall();
        result = 1;
    });
    return result;
}

// Records the inner record's Prev, which should be this outer frame when a handler is installed.
int NestedOuter(TExceptCall** seenCurrent, TExceptCall** seenPrev) {
    ZELTO_FRAME(trace, "TTest::Outer");
    int result = 0;
    trace.Run([&] {
        result = NestedInner(seenCurrent);
        *seenPrev = *seenCurrent != nullptr ? (*seenCurrent)->Prev : nullptr;
    });
    return result;
}

// Installs a handler for one scope and removes it after, so the tests that follow see a null
// g_Exception again.
struct HandlerScope {
    HandlerScope() { g_Exception = new TZeltoException; }
    ~HandlerScope() {
        delete g_Exception;
        g_Exception = nullptr;
    }
};

}  // namespace

TEST(TZeltoException, GuardedCallReturnsResultHeldWhenExceptionCame) {
    // The first call runs before the handler exists, the second with it.
    EXPECT_EQ(ThrowingOperation(7), 7);  // no handler: the exception is dropped
    HandlerScope handler;
    EXPECT_EQ(ThrowingOperation(5), 5);
    // After the caught exception the handler is no longer marked as being inside one.
    EXPECT_EQ(g_Exception->InException.load(), 0);
}

TEST(TZeltoException, WithoutHandlerFramesAreNotLinked) {
    TExceptCall* inner = nullptr;
    TExceptCall* prev = nullptr;
    // The state is per thread and outlives a handler: without one it must simply not move.
    const auto stateBefore = TZeltoException::StateOfExceptionCall();
    EXPECT_EQ(NestedOuter(&inner, &prev), 1);
    // Even inside a frame, CurrentExceptCall stays nullptr without a handler.
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(TZeltoException::CurrentExceptCall(), nullptr);
    EXPECT_EQ(TZeltoException::StateOfExceptionCall(), stateBefore);
}

TEST(TZeltoException, ChainLinksNestedFramesAndEndsInStateTwo) {
    HandlerScope handler;
    EXPECT_EQ(TZeltoException::StateOfExceptionCall(), EXC_NoCallYet);
    TExceptCall* inner = nullptr;
    TExceptCall* outer = nullptr;
    NestedOuter(&inner, &outer);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    // The pointers are dead now; only compare what was captured while alive.
    EXPECT_EQ(TZeltoException::CurrentExceptCall(), nullptr);
    // Once both frames have returned, the state is EXC_HaveAllocatedButDontHaveInUse, and
    // LastExceptionCall holds a copy of the innermost frame: its name, this file and a nonzero
    // line.
    EXPECT_EQ(TZeltoException::StateOfExceptionCall(), EXC_HaveAllocatedButDontHaveInUse);
    const TExceptCall& last = TZeltoException::LastExceptionCall();
    EXPECT_STREQ(last.FuncName, "TTest::Inner");
    EXPECT_NE(std::string(last.FileName).find("test_TZeltoException.cpp"), std::string::npos);
    EXPECT_GT(last.LineNumber, 0u);
}

TEST(TZeltoException, EachThreadKeepsItsOwnChain) {
    HandlerScope handler;
    TExceptCall* mainInner = nullptr;
    TExceptCall* mainOuter = nullptr;
    TExceptCall* otherInner = nullptr;
    TExceptCall* otherOuter = nullptr;
    // The other thread runs its own nested frames at the same time as the main thread.
    std::thread other([&] {
        // A thread starts with an empty chain of its own, whatever the main thread holds.
        EXPECT_EQ(TZeltoException::CurrentExceptCall(), nullptr);
        NestedOuter(&otherInner, &otherOuter);
        EXPECT_EQ(TZeltoException::StateOfExceptionCall(), EXC_HaveAllocatedButDontHaveInUse);
    });
    NestedOuter(&mainInner, &mainOuter);
    other.join();
    // Each thread's outer frame record is its own, so the two captured pointers differ.
    EXPECT_NE(mainOuter, otherOuter);
    EXPECT_EQ(TZeltoException::CurrentExceptCall(), nullptr);
}

// Two threads each make 20,000 nested traced calls; any inner frame whose Prev is missing or is
// not named as the outer frame counts as foreign.
TEST(TZeltoException, ConcurrentTracedCallsNeverSeeForeignFrames) {
    HandlerScope handler;
    std::atomic<int> foreign{0};
    auto worker = [&] {
        for (int i = 0; i < 20000; i++) {
            TExceptCall* inner = nullptr;
            TExceptCall* outer = nullptr;
            NestedOuter(&inner, &outer);
            // The inner frame's predecessor must be this thread's outer frame, never another's.
            if (outer == nullptr || std::string(outer->FuncName) != "TTest::Outer")
                foreign++;
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(foreign.load(), 0);
}

TEST(TZeltoException, BannerShowsInnermostFrame) {
    TestLogCapture log(0x01, 0xF000010Fu);
    HandlerScope handler;
    ThrowingOperation(1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Ocorreu um Exception"), std::string::npos);
    // During the throw the state is 0x1 and the banner names the throwing frame itself, with no
    // fallback warning.
    EXPECT_NE(text.find("######## StateOfExceptionCall:[0x1]"), std::string::npos);
    EXPECT_NE(text.find("######## FuncName............:[TTest::Throwing]"), std::string::npos);
    EXPECT_NE(text.find("######## ExceptionCode.......:[0x0]"), std::string::npos);
    EXPECT_NE(text.find("######## EXC_ReportEnabled...:[1]"), std::string::npos);
    EXPECT_EQ(text.find("WARNING: Showing the LastExceptionCall"), std::string::npos);
}

TEST(TZeltoException, BannerInStateTwoShowsLastCallWithWarning) {
    TestLogCapture log(0x01, 0xF000010Fu);
    HandlerScope handler;
    TExceptCall* inner = nullptr;
    TExceptCall* outer = nullptr;
    NestedOuter(&inner, &outer);
    ASSERT_EQ(TZeltoException::StateOfExceptionCall(), EXC_HaveAllocatedButDontHaveInUse);
    const std::string lastFunc = TZeltoException::LastExceptionCall().FuncName;
    // Called directly in state two with no live frame, the banner falls back to LastExceptionCall
    // with a warning and marks that record as reported.
    g_Exception->Exception();
    const std::string text = log.Text();
    EXPECT_NE(text.find("WARNING: Showing the LastExceptionCall"), std::string::npos);
    EXPECT_NE(text.find("######## FuncName............:[" + lastFunc + "]"), std::string::npos);
    EXPECT_EQ(TZeltoException::LastExceptionCall().Reported, 1u);
}
