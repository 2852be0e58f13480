#include "TZeltoUsageReport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "TZeltoAppConfig.h"
#include "TZeltoCrashHandler.h"
#include "TZeltoCrashReport.h"
#include "TZeltoDebug.h"
#include "TZeltoLibApp.h"
#include "TZeltoServiceWebInfo.h"
#include "TZeltoTrace.h"

namespace {

constexpr const char* kName = "TZeltoUsageReport";
constexpr std::chrono::milliseconds kCutEvery{20};

struct TReportState {
    std::mutex mutex;
    std::condition_variable ended;
    bool started = false;
    bool done = false;
    uint32_t limitMs = TZeltoUsageReport::OrdinaryLimitMs;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// Never destroyed: a program that ends without shutdown must not end in std::terminate for it.
TReportState& State() {
    static auto* state = new TReportState;
    return *state;
}

void Work(TReportState* state, int usageType, TZeltoWebInfoSettings settings, std::string logPath) {
    TZeltoCrashHandler::ThreadStack stack;
    ZeltoGuardedRun([&] {
        TZeltoServiceWebInfo service(settings);
        service.Execute_App_Software_Usage(usageType);
        // Crash files are bounded whether or not they can be sent.
        TZeltoCrashReport::Tidy();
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
    // An install or uninstall is told once: shutdown gives its report the service's whole limit.
    if (UsageType == APP_USAGE_INSTALL || UsageType == APP_USAGE_UNINSTALL)
        state.limitMs =
            std::max<uint32_t>(OrdinaryLimitMs, static_cast<uint32_t>(settings.TimeoutSec) * 1000);
    try {
        state.worker = std::thread(Work, &state, UsageType, settings, logPath);
    } catch (const std::system_error&) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Falha ao iniciar o relatorio de uso\n");
        return 0;
    }
    state.started = true;
    return 1;
}

int TZeltoUsageReport::Wait(uint32_t LimitMs) {
    TReportState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.started || !state.worker.joinable())
        return 1;
    const auto limit = std::chrono::milliseconds(LimitMs != 0 ? LimitMs : state.limitMs);
    const bool inTime = state.ended.wait_for(lock, limit, [&] { return state.done; });
    if (!inTime) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Relatorio de uso nao terminou em %u ms: cortado\n",
                  static_cast<uint32_t>(limit.count()));
        state.stop = true;
        // Cut again and again: a request may begin after a cut. Every other wait of the worker (the
        // settings store) is bounded, so it ends.
        do {
            TZeltoConexHTTPPlatform::AbortTransfers();
        } while (!state.ended.wait_for(lock, kCutEvery, [&] { return state.done; }));
    }
    lock.unlock();
    state.worker.join();
    return inTime ? 1 : 0;
}
