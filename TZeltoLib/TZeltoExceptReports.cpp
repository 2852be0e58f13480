/*
 * Sends exception reports on one background thread so that callers do not wait on the network.
 * Push stores each report as JSON text, with a copy of its settings, in a shared queue and starts
 * the worker on first use. Work takes one report at a time and sends it with the queue unlocked.
 * WaitIdle and Stop wait on the same condition variable, which the worker signals after each
 * report. Stop drops what is left, cuts the transfer in progress and joins the worker, after which
 * Push can start a new one.
 */
#include "TZeltoExceptReports.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "TZeltoCrashHandler.h"
#include "TZeltoDebug.h"
#include "TZeltoJSON.h"
#include "TZeltoServiceWebInfo.h"
#include "TZeltoTrace.h"

namespace {

constexpr const char* kName = "TZeltoExceptReports";
// This is how often Stop repeats AbortTransfers while a report is still being sent.
constexpr std::chrono::milliseconds kCutEvery{20};

struct TReport {
    TZeltoWebInfoSettings settings;
    std::string content;
};

struct TQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<TReport> waiting;
    bool sending = false;
    bool stop = false;
    std::thread worker;
};

// Never destroyed: a program that ends without shutdown must not end in std::terminate for it.
TQueue& Queue() {
    static auto* queue = new TQueue;
    return *queue;
}

void SendOne(const TReport& report) {
    ZeltoGuardedRun([&] {
        TZeltoServiceWebInfo service(report.settings);
        TZeltoJSON content;
        // The report is rebuilt from its text on the worker thread; text that does not parse is
        // dropped without a send.
        if (content.LoadFromMemory(report.content.c_str()))
            service.SendExceptContent(&content);
    });
}

void Work(TQueue* queue) {
    TZeltoCrashHandler::ThreadStack stack;
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        // The predicate is checked again after each wake, and stop is tested first so that it wins
        // even when reports are waiting.
        queue->changed.wait(lock, [&] { return queue->stop || !queue->waiting.empty(); });
        if (queue->stop)
            return;
        const TReport report = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        // sending is set before unlocking, so WaitIdle never sees an empty queue and an idle
        // worker between the pop and the send.
        queue->sending = true;
        lock.unlock();
        SendOne(report);
        lock.lock();
        queue->sending = false;
        // notify_all is used because WaitIdle and Stop wait on the same variable as the worker.
        queue->changed.notify_all();
    }
}

}  // namespace

int TZeltoExceptReports::Push(const TZeltoWebInfoSettings& Settings, TZeltoJSON* Content) {
    if (!Content->EncodeJSON())
        return 0;
    TQueue& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Pushes are refused while Stop is running; once Capacity is reached, new reports are dropped
    // and queued ones are kept.
    if (queue.stop || static_cast<int>(queue.waiting.size()) >= Capacity) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
                  "Fila de relatorios de exception cheia (%d): relatorio descartado\n", Capacity);
        return 0;
    }
    // The worker starts on the first push and again after Stop has reset it; if the thread cannot
    // start, the failure is logged and the report is not queued.
    if (!queue.worker.joinable()) {
        try {
            queue.worker = std::thread(Work, &queue);
        } catch (const std::system_error&) {
            showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
                      "Falha ao iniciar o envio de relatorios de exception\n");
            return 0;
        }
    }
    queue.waiting.push_back({Settings, Content->BuffJSONPlain.GetText()});
    queue.changed.notify_all();
    return 1;
}

int TZeltoExceptReports::WaitIdle(uint32_t LimitMs) {
    TQueue& queue = Queue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    // The result is 1 when the queue drained within LimitMs and 0 on timeout; a LimitMs of 0 only
    // checks.
    return queue.changed.wait_for(lock, std::chrono::milliseconds(LimitMs),
                                  [&] { return queue.waiting.empty() && !queue.sending; })
               ? 1
               : 0;
}

void TZeltoExceptReports::Stop(uint32_t LimitMs) {
    // Queued reports get up to LimitMs to go out before the rest are dropped.
    WaitIdle(LimitMs);
    TQueue& queue = Queue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    if (!queue.worker.joinable())
        return;
    if (!queue.waiting.empty())
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Relatorios de exception nao enviados: [%zu]\n",
                  queue.waiting.size());
    queue.waiting.clear();
    queue.stop = true;
    queue.changed.notify_all();
    // The abort is repeated because a transfer may start after an earlier abort; each pass waits
    // up to 20 ms for the worker to finish.
    while (queue.sending) {
        TZeltoConexHTTPPlatform::AbortTransfers();
        queue.changed.wait_for(lock, kCutEvery);
    }
    // The lock is released for the join because the worker needs the mutex to leave its loop.
    lock.unlock();
    queue.worker.join();
    lock.lock();
    // Both members are reset so that a later Push starts a fresh worker.
    queue.worker = std::thread();
    queue.stop = false;
}
