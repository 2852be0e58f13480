#include "TZeltoUsageHistory.h"

#include <cstdio>
#include <cstring>

#include "TZeltoAppConfig.h"
#include "TZeltoCrypto.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

constexpr const char* kAppUse = "AppUse";
constexpr const char* kAppUseDate = "AppUseDate";
// A stored history shorter than one cipher block is the empty value a send leaves.
constexpr uint32_t kMinStored = 8;

// The counter each usage type adds to, or null for a type that counts nothing.
const char* CounterOf(int UsageType) {
    switch (UsageType) {
        case 1:
            return "TUI_Install";
        case 2:
            return "TUI_Uninstall";
        case 3:
            return "TUI_Open";
        default:
            return nullptr;
    }
}

}  // namespace

TZeltoUsageHistory::TZeltoUsageHistory(const uint8_t* KeyHistory, TZeltoTrace& Trace)
    : keyHistory(KeyHistory), trace(Trace) {}

int TZeltoUsageHistory::Open() {
    if (!History.SetKeyCipher(TCA_DES, keyHistory, 8)) {
        ZELTO_LOG(trace, DBG_ERROR, "HistoryProduct.SetKeyCipher\n");
        return 0;
    }
    // The report runs beside the program: it waits for a busy store no longer than start-up does.
    regedit.SetWaitBudget(TZeltoAppConfig::StoreWaitMs);
    if (!regedit.OpenDefaultApp(nullptr)) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha na rotina OpenDefaultApp\n");
        return 0;
    }
    return 1;
}

int TZeltoUsageHistory::Count(int UsageType) {
    if (!Open())
        return 0;
    now.SetNow();
    char day[16];
    std::snprintf(day, sizeof(day), "%04d-%02d-%02d", now.Year, now.Month, now.Day);
    TZeltoJSON module;
    TZeltoJSON today;
    ReadStored(&module, &today, day);
    if (const char* counter = CounterOf(UsageType))
        today.IncValue_Int(counter, 1, 0);
    Due = UsageType == 1 || UsageType == 2 ? 1 : 0;
    return Store(&module, &today, day);
}

void TZeltoUsageHistory::ReadStored(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText) {
    TZeltoMemory stored;
    if (!regedit.QueryValue(kAppUse, REG_GROUP_DEFAULT, &stored) || stored.LenFileData < kMinStored)
        return;
    if (!History.LoadFromMemory(&stored)) {
        History.Clear();
        return;
    }
    const char* moduleText = History.GetValue(0, ZTRP.myAPP_ModuleName, nullptr);
    if (moduleText == nullptr || !Module->LoadFromMemory(moduleText))
        return;
    const char* dayText = Module->GetValue(0, DayText, nullptr);
    if (dayText != nullptr)
        Day->LoadFromMemory(dayText);
}

int TZeltoUsageHistory::Store(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText) {
    if (!Module->Update(DayText, Day, 0) || !History.Update(ZTRP.myAPP_ModuleName, Module, 0))
        return 0;
    if (!History.EncodeJSON())
        return 0;
    return regedit.SetValue(kAppUse, REG_GROUP_DEFAULT, ZREG_BINARY, History.BuffJSON.FileData,
                            History.BuffJSON.LenFileData);
}

int TZeltoUsageHistory::SendIsDue() {
    if (Due != 0)
        return 1;
    uint64_t lastMs = 0;
    uint32_t len = sizeof(lastMs);
    if (!regedit.QueryValue(kAppUseDate, REG_GROUP_DEFAULT, ZREG_BINARY, &lastMs, &len) ||
        len != sizeof(lastMs))
        return 1;
    TZeltoDateTime last;
    last.SetDateTime_MS(lastMs);
    return now.GetDiffHour(last) > 23 ? 1 : 0;
}

int TZeltoUsageHistory::MarkSent() {
    const uint64_t sentMs = now.GetDateTimeStamp_MS();
    if (!regedit.SetValue(kAppUseDate, REG_GROUP_DEFAULT, ZREG_BINARY, &sentMs, sizeof(sentMs)))
        return 0;
    return regedit.SetValue(kAppUse, REG_GROUP_DEFAULT, ZREG_SZ, "", 1);
}
