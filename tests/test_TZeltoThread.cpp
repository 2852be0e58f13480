// Worker threads, the recursive lock and the counting semaphore.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "TZeltoMutex.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoSemaphore.h"
#include "TZeltoThread.h"
#include "TestLogCapture.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kGenerousMs = 10000;
constexpr int kLogLevel = static_cast<int>(0xF000010Fu | 0x02000000u);

// Bounded polling for states that no event announces (a thread that ended by itself).
bool WaitUntil(const std::function<bool()>& done) {
    const auto limit = Clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A worker loop of the usual shape: it runs until its owner's ThreadRunning is cleared.
struct LoopContext {
    TZeltoThread* thread = nullptr;
    TZeltoSemaphore started;
    std::atomic<bool> exited{false};
};

void PollingLoop(void* param) {
    auto* ctx = static_cast<LoopContext*>(param);
    ctx->started.Release();
    while (ctx->thread->ThreadRunning != 0)
        std::this_thread::sleep_for(1ms);
    ctx->exited = true;
}

void ReturnAtOnce(void* param) {
    ++*static_cast<std::atomic<int>*>(param);
}

}  // namespace

TEST(TZeltoThread, StartWhileRunningIsRefusedAndLeavesTheRunAlone) {
    TestLogCapture log(0x01, static_cast<uint32_t>(kLogLevel));
    TZeltoThread thread;
    LoopContext ctx;
    ctx.thread = &thread;
    ASSERT_EQ(thread.Start(PollingLoop, &ctx), 1);
    ASSERT_EQ(ctx.started.Wait(kGenerousMs), 1);

    std::atomic<int> runs{0};
    EXPECT_EQ(thread.Start(ReturnAtOnce, &runs), 0);
    EXPECT_TRUE(log.Contains("Thread ja esta em execução\n"));
    EXPECT_EQ(thread.ThreadRunning, 1);
    EXPECT_FALSE(ctx.exited);

    EXPECT_EQ(thread.Stop(), 1);
    EXPECT_TRUE(ctx.exited);
    EXPECT_EQ(runs, 0);
}

TEST(TZeltoThread, StopOnIdleThreadChangesNothing) {
    TZeltoThread thread;
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_EQ(thread.ThreadRunning, 0);
    EXPECT_EQ(thread.Platform, nullptr);
}

TEST(TZeltoThread, StartWithoutFunctionIsRefused) {
    TZeltoThread thread;
    EXPECT_EQ(thread.Start(nullptr, nullptr), 0);
    EXPECT_EQ(thread.ThreadRunning, 0);
    EXPECT_EQ(thread.Platform, nullptr);
}

TEST(TZeltoThread, FunctionThatReturnsEndsTheRunAndAllowsANewStart) {
    TZeltoThread thread;
    std::atomic<int> runs{0};
    for (int expected = 1; expected <= 2; ++expected) {
        SCOPED_TRACE(expected);
        ASSERT_EQ(thread.Start(ReturnAtOnce, &runs), 1);
        ASSERT_TRUE(WaitUntil([&] { return thread.ThreadRunning == 0; }));
        EXPECT_EQ(runs, expected);
    }
    // Nothing was running any more: Stop only releases the finished run.
    EXPECT_EQ(thread.Stop(), 0);
    EXPECT_EQ(thread.Platform, nullptr);
}

TEST(TZeltoThread, StopEndsAPollingLoopAndReturnsAfterIt) {
    TZeltoThread thread;
    LoopContext ctx;
    ctx.thread = &thread;
    ASSERT_EQ(thread.Start(PollingLoop, &ctx), 1);
    ASSERT_EQ(ctx.started.Wait(kGenerousMs), 1);
    EXPECT_EQ(thread.Stop(), 1);
    EXPECT_TRUE(ctx.exited);
    EXPECT_EQ(thread.ThreadRunning, 0);
    EXPECT_EQ(thread.Platform, nullptr);
}

// Each cycle stops a run that may not have begun yet (a Stop the new thread must not undo), then
// leaves a finished run for the next Start to release. The sanitizer build checks for leaks.
TEST(TZeltoThread, RepeatedStartStopCycles) {
    TZeltoThread thread;
    std::atomic<int> runs{0};
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE(cycle);
        LoopContext ctx;
        ctx.thread = &thread;
        ASSERT_EQ(thread.Start(PollingLoop, &ctx), 1);
        ASSERT_EQ(thread.Stop(), 1);
        ASSERT_TRUE(ctx.exited);

        ASSERT_EQ(thread.Start(ReturnAtOnce, &runs), 1);
        ASSERT_TRUE(WaitUntil([&] { return thread.ThreadRunning == 0; }));
    }
    EXPECT_EQ(runs, 200);
}

namespace {

struct SelfCallContext {
    TZeltoThread* thread = nullptr;
    TZeltoSemaphore called;
    std::atomic<int> stopResult{-1};
    std::atomic<int> startResult{-1};
    std::atomic<int> runs{0};
};

void CallsItsOwnStopAndStart(void* param) {
    auto* ctx = static_cast<SelfCallContext*>(param);
    ctx->stopResult = ctx->thread->Stop();
    ctx->startResult = ctx->thread->Start(ReturnAtOnce, &ctx->runs);
    ctx->called.Release();
    while (ctx->thread->ThreadRunning != 0)
        std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST(TZeltoThread, StopAndStartFromTheThreadItselfAreRefused) {
    TestLogCapture log(0x01, static_cast<uint32_t>(kLogLevel));
    TZeltoThread thread;
    SelfCallContext ctx;
    ctx.thread = &thread;
    ASSERT_EQ(thread.Start(CallsItsOwnStopAndStart, &ctx), 1);
    ASSERT_EQ(ctx.called.Wait(kGenerousMs), 1);
    EXPECT_EQ(ctx.stopResult, 0);
    EXPECT_EQ(ctx.startResult, 0);
    EXPECT_EQ(thread.ThreadRunning, 1);
    EXPECT_TRUE(log.Contains("Stop chamado pela propria thread, ignorado\n"));
    EXPECT_TRUE(log.Contains("Thread ja esta em execução\n"));
    EXPECT_EQ(thread.Stop(), 1);
    EXPECT_EQ(ctx.runs, 0);
}

TEST(TZeltoThread, DestroyingARunningObjectStopsItsThread) {
    auto* thread = new TZeltoThread;
    LoopContext ctx;
    ctx.thread = thread;
    ASSERT_EQ(thread->Start(PollingLoop, &ctx), 1);
    ASSERT_EQ(ctx.started.Wait(kGenerousMs), 1);
    delete thread;
    EXPECT_TRUE(ctx.exited);
}

namespace {

struct SelfDeleteContext {
    TZeltoThread* thread = nullptr;
    std::atomic<uint32_t> tid{0};
};

void DeletesItsOwner(void* param) {
    auto* ctx = static_cast<SelfDeleteContext*>(param);
    delete ctx->thread;
    ctx->tid = ZTRP.CurrentThreadID();
}

}  // namespace

TEST(TZeltoThread, ObjectDestroyedByItsOwnFunctionLetsTheThreadEnd) {
    SelfDeleteContext ctx;
    ctx.thread = new TZeltoThread;
    ASSERT_EQ(ctx.thread->Start(DeletesItsOwner, &ctx), 1);
    // Nobody can wait for this thread; it has to end (and free its record) on its own.
    ASSERT_TRUE(WaitUntil([&] {
        return ctx.tid != 0 && !std::filesystem::exists("/proc/self/task/" + std::to_string(ctx.tid));
    }));
}

namespace {

// Holds a lock on a thread of its own until released.
class LockHolder {
  public:
    explicit LockHolder(TZeltoMutex& mutex)
        : worker([this, &mutex] {
              mutex.Lock();
              held.Release();
              release.Wait();
              mutex.Unlock();
          }) {
        held.Wait();
    }
    ~LockHolder() {
        release.Release();
        worker.join();
    }

  private:
    TZeltoSemaphore held;
    TZeltoSemaphore release;
    std::thread worker;
};

int LockOnOtherThread(TZeltoMutex& mutex) {
    int result = -1;
    std::thread([&] {
        result = mutex.Lock(0);
        if (result == 1)
            mutex.Unlock();
    }).join();
    return result;
}

}  // namespace

TEST(TZeltoMutex, LockFailsWhileAnotherThreadHoldsIt) {
    TZeltoMutex mutex;
    {
        LockHolder holder(mutex);
        auto start = Clock::now();
        EXPECT_EQ(mutex.Lock(0), 0);
        EXPECT_LT(ElapsedMs(start), 1000);  // no wait at all, with room for a slow machine

        start = Clock::now();
        EXPECT_EQ(mutex.Lock(50), 0);
        EXPECT_GE(ElapsedMs(start), 50);
    }
    EXPECT_EQ(mutex.Lock(0), 1);
    mutex.Unlock();
}

TEST(TZeltoMutex, OwnerMayLockAgainAndEveryLockNeedsItsUnlock) {
    TZeltoMutex mutex;
    ASSERT_EQ(mutex.Lock(), 1);
    ASSERT_EQ(mutex.Lock(0), 1);
    mutex.Unlock();
    EXPECT_EQ(LockOnOtherThread(mutex), 0);
    mutex.Unlock();
    EXPECT_EQ(LockOnOtherThread(mutex), 1);
}

// An Unlock by a thread that does not hold the lock (or of a lock nobody holds) is refused with a
// log line and the result 1: the holder keeps the lock.
TEST(TZeltoMutex, UnlockByAThreadThatDoesNotHoldItIsRefused) {
    TestLogCapture log;
    TZeltoMutex mutex;
    {
        LockHolder holder(mutex);
        int result = -1;
        std::thread([&] { result = mutex.Unlock(); }).join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(mutex.Lock(0), 0);
        EXPECT_EQ(mutex.Unlock(), 1);
    }
    EXPECT_EQ(mutex.Unlock(), 1);
    EXPECT_EQ(LockOnOtherThread(mutex), 1);
    const std::string text = log.Text();
    size_t refused = 0;
    for (size_t at = text.find("Unlock recusado"); at != std::string::npos;
         at = text.find("Unlock recusado", at + 1))
        refused++;
    EXPECT_EQ(refused, 3u) << text;
}

TEST(TZeltoSemaphore, WaitTimesOutWithoutRelease) {
    TZeltoSemaphore semaphore;
    ASSERT_TRUE(semaphore.HasHandle());
    EXPECT_EQ(semaphore.Wait(0), 0);
    const auto start = Clock::now();
    EXPECT_EQ(semaphore.Wait(50), 0);
    EXPECT_GE(ElapsedMs(start), 50);
}

TEST(TZeltoSemaphore, EachReleaseIsTakenOnce) {
    TZeltoSemaphore semaphore;
    EXPECT_EQ(semaphore.Release(2), 1);
    EXPECT_EQ(semaphore.Wait(0), 1);
    EXPECT_EQ(semaphore.Wait(50), 1);
    EXPECT_EQ(semaphore.Wait(0), 0);
}

TEST(TZeltoSemaphore, ReleaseNeverPassesTheMaximum) {
    TZeltoSemaphore semaphore;
    struct Step {
        int count;
        int result;
    };
    const Step steps[] = {{0, 0}, {-1, 0}, {1025, 0}, {1024, 1}, {1, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.count);
        EXPECT_EQ(semaphore.Release(step.count), step.result);
    }
    ASSERT_EQ(semaphore.Wait(0), 1);
    EXPECT_EQ(semaphore.Release(1), 1);
}

// What the releasing thread wrote before Release is seen by the thread its Wait returned to (the
// thread sanitizer build checks the ordering), with and without a time limit.
TEST(TZeltoSemaphore, ReleaseHandsOverToAWaiterOnAnotherThread) {
    for (uint32_t timeOut : {kGenerousMs, ZELTO_INFINITE}) {
        SCOPED_TRACE(timeOut);
        TZeltoSemaphore semaphore;
        int payload = 0;
        int seen = -1;
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            result = semaphore.Wait(timeOut);
            if (result == 1)
                seen = payload;
        });
        payload = 42;
        EXPECT_EQ(semaphore.Release(), 1);
        waiter.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(seen, 42);
    }
}
