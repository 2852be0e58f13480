#include "TZeltoUsageReport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "TZeltoAppConfig.h"
#include "TZeltoCrashReport.h"
#include "TZeltoDebug.h"
#include "TZeltoServiceWebInfo.h"
#include "TZeltoTrace.h"

namespace {

constexpr const char* kName = "TZeltoUsageReport";
constexpr std::chrono::milliseconds kCutEvery{20};

// Shared by the caller and the worker; never freed, since a worker let go may outlive the wait.
struct TReportState {
    std::mutex mutex;
    std::condition_variable ended;
    bool started = false;
    bool done = false;
    bool abandoned = false;
    std::atomic<bool> stop{false};
    std::thread worker;
};

TReportState& State() {
    static auto* state = new TReportState;
    return *state;
}

void Work(TReportState* state, int usageType, TZeltoWebInfoSettings settings, std::string logPath) {
    ZeltoGuardedRun([&] {
        TZeltoServiceWebInfo service(settings);
        service.Execute_App_Software_Usage(usageType);
        if (!state->stop && settings.ExceptReportEnabled != 0 && settings.ReportsAllowed() != 0)
            TZeltoCrashReport::SendPending(service, logPath, state->stop);
    });
    std::lock_guard<std::mutex> lock(state->mutex);
    state->done = true;
    state->ended.notify_all();
}

}  // namespace

int TZeltoUsageReport::Start(int UsageType) {
    TReportState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.started)
        return 0;
    TZeltoWebInfoSettings settings;
    settings.Load(ZTCNF);
    const std::string logPath = g_Debug != nullptr ? g_Debug->FilePath() : "";
    try {
        state.worker = std::thread(Work, &state, UsageType, settings, logPath);
    } catch (const std::system_error&) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Falha ao iniciar o relatorio de uso\n");
        return 0;
    }
    state.started = true;
    return 1;
}

int TZeltoUsageReport::Wait(uint32_t LimitMs, uint32_t CutMs) {
    using std::chrono::milliseconds;
    TReportState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.started || !state.worker.joinable())
        return state.abandoned ? 0 : 1;
    const uint32_t beforeCut = LimitMs > CutMs ? LimitMs - CutMs : 0;
    if (!state.ended.wait_for(lock, milliseconds(beforeCut), [&] { return state.done; })) {
        state.stop = true;
        // Cut again and again: a request may begin after the first cut.
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(LimitMs - beforeCut);
        do {
            TZeltoConexHTTPPlatform::AbortTransfers();
        } while (!state.ended.wait_until(lock,
                                         std::min(deadline, std::chrono::steady_clock::now() + kCutEvery),
                                         [&] { return state.done; }) &&
                 std::chrono::steady_clock::now() < deadline);
    }
    if (!state.done) {
        state.abandoned = true;
        state.worker.detach();
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Relatorio de uso nao terminou em %u ms: deixado\n",
                  LimitMs);
        return 0;
    }
    lock.unlock();
    state.worker.join();
    return 1;
}

bool TZeltoUsageReport::Abandoned() {
    TReportState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.abandoned;
}
