/*
 * Keeps the program's usage counters in the default application store and moves them through a
 * send cycle. The counts live in "AppUse" as an enciphered JSON of module, then day, then counter,
 * and each inner level is held as JSON text. Count adds to today's counter; TakeForSending moves
 * the whole history into "AppUseSending" with a report code and this process's id, then empties
 * "AppUse". Sending claims a pending send for this process, MarkSent ends the send and records its
 * time, and GiveBack merges the counters back into "AppUse". Each step is its own transaction on
 * the store that Open, called by Count, opened.
 */
#include "TZeltoUsageHistory.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "TZeltoCrypto.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// Names of the store's values: the counters, the last send time in milliseconds, the history taken
// for sending, its report code and the id of the process sending it.
constexpr const char* kAppUse = "AppUse";
constexpr const char* kAppUseDate = "AppUseDate";
constexpr const char* kAppUseSending = "AppUseSending";
constexpr const char* kAppUseSendingCode = "AppUseSendingCode";
constexpr const char* kAppUseSendingPid = "AppUseSendingPid";
// A stored history shorter than one cipher block is the empty value a send leaves.
constexpr uint32_t kMinStored = 8;

// The counter each usage type adds to, or null for a type that counts nothing.
const char* CounterOf(int UsageType) {
    // A type outside 1 to 3 counts nothing, but Count still stores the history.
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

// One counter of a history, flattened.
struct TCount {
    std::string module;
    std::string day;
    std::string counter;
    int64_t n;
};

template <typename Visit>
void ForEachMember(TZeltoJSON& document, Visit visit) {
    // Visits the document's top-level members, passing each one's name and its value as text; a
    // document with no member list visits nothing.
    TZeltoList* members = document.GetListValue(0);
    for (uint32_t i = 0; members != nullptr && i < members->Count; i++) {
        auto* member = static_cast<TValueJSON*>(members->GetItem(i));
        visit(std::string(member->NameVar.GetText()), member->ValueVar.GetText());
    }
}

std::vector<TCount> Flatten(TZeltoJSON& history) {
    std::vector<TCount> counts;
    // Each level is loaded again from its JSON text; a level that does not load is skipped
    // together with everything it holds.
    ForEachMember(history, [&](const std::string& module, const char* moduleText) {
        TZeltoJSON days;
        if (!days.LoadFromMemory(moduleText))
            return;
        ForEachMember(days, [&](const std::string& day, const char* dayText) {
            TZeltoJSON counters;
            if (!counters.LoadFromMemory(dayText))
                return;
            ForEachMember(counters, [&](const std::string& counter, const char* value) {
                // strtoll reads a value that is not a number as 0.
                counts.push_back({module, day, counter, std::strtoll(value, nullptr, 10)});
            });
        });
    });
    return counts;
}

// Stored with Added's counts added to it; counters new to it come at the end.
std::vector<TCount> Add(std::vector<TCount> stored, const std::vector<TCount>& added) {
    // Counts match on module, day and counter together, with a linear search for each added count.
    // Stored {M, D, TUI_Open, 2} with added {M, D, TUI_Open, 1} and {M, E, TUI_Open, 1} gives {M,
    // D, TUI_Open, 3}, then {M, E, TUI_Open, 1}.
    for (const TCount& more : added) {
        auto same = std::find_if(stored.begin(), stored.end(), [&](const TCount& count) {
            return count.module == more.module && count.day == more.day && count.counter == more.counter;
        });
        if (same != stored.end())
            same->n += more.n;
        else
            stored.push_back(more);
    }
    return stored;
}

// The history of Counts, in their order; 0 when a member could not be added.
int Unflatten(const std::vector<TCount>& counts, TZeltoJSON* history) {
    // ok collects every failure, but the building goes on, so History holds whatever could be
    // added.
    int ok = 1;
    for (size_t m = 0; m < counts.size(); m++) {
        // A module already in History was built when its first count was met, so its later counts
        // are skipped here. Modules and days come out in the order of their first count.
        if (history->GetValueJSON(0, counts[m].module.c_str()) != nullptr)
            continue;
        TZeltoJSON days;
        // Days are gathered from the module's first count onward, since no earlier count belongs
        // to that module; a day already built is skipped.
        for (size_t d = m; d < counts.size(); d++) {
            if (counts[d].module != counts[m].module ||
                days.GetValueJSON(0, counts[d].day.c_str()) != nullptr)
                continue;
            TZeltoJSON counters;
            for (size_t c = d; c < counts.size(); c++) {
                if (counts[c].module == counts[m].module && counts[c].day == counts[d].day)
                    ok &= counters.Add(counts[c].counter.c_str(), static_cast<int32_t>(counts[c].n));
            }
            ok &= days.Add(counts[d].day.c_str(), &counters, 0);
        }
        ok &= history->Add(counts[m].module.c_str(), &days, 0);
    }
    return ok;
}

}  // namespace

// Keeps a reference to Trace, under which every error line is written, so the trace must outlive
// this object.
TZeltoUsageHistory::TZeltoUsageHistory(const uint8_t* KeyHistory, TZeltoTrace& Trace)
    : keyHistory(KeyHistory), trace(Trace) {}

int TZeltoUsageHistory::Open() {
    // Store and TakeForSending encode History with this key; ReadStored sets the key again on each
    // document it loads.
    if (!History.SetKeyCipher(TCA_DES, keyHistory, 8)) {
        ZELTO_LOG(trace, DBG_ERROR, "HistoryProduct.SetKeyCipher\n");
        return 0;
    }
    // The report runs beside the program: a busy store costs it no more than the process's budget.
    regedit.UseProcessWaitBudget();
    // Every later step uses the store opened here.
    if (!regedit.OpenDefaultApp(nullptr)) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha na rotina OpenDefaultApp\n");
        return 0;
    }
    return 1;
}

int TZeltoUsageHistory::Commit(int Result) {
    // A commit that fails is rolled back as well, so the transaction is always closed, and the
    // result is 1 only when the writes were kept.
    if (Result != 0 && regedit.Commit())
        return 1;
    regedit.Rollback();
    return 0;
}

int TZeltoUsageHistory::Count(int UsageType) {
    // Each count opens the store again and runs in one transaction, which Commit closes whatever
    // Store returns.
    if (!Open() || !regedit.Begin())
        return 0;
    // SendIsDue and MarkSent also use now, so Count comes before them.
    now.SetNow();
    char day[16];
    std::snprintf(day, sizeof(day), "%04d-%02d-%02d", now.Year, now.Month, now.Day);
    TZeltoJSON module;
    TZeltoJSON today;
    // With no stored history, no entry for this module or no entry for today, Module and today
    // stay empty and the count starts from zero.
    ReadToday(&module, &today, day);
    if (const char* counter = CounterOf(UsageType))
        today.IncValue_Int(counter, 1, 0);
    // Install and uninstall are sent at once; opens wait for the daily send.
    Due = UsageType == 1 || UsageType == 2 ? 1 : 0;
    return Commit(Store(&module, &today, day));
}

// A stored history (ciphered) into Into; 0 when there is none or it does not load.
int TZeltoUsageHistory::ReadStored(const char* Name, TZeltoJSON* Into) {
    // The key is set before loading, so the stored bytes are deciphered as they load.
    Into->SetKeyCipher(TCA_DES, keyHistory, 8);
    TZeltoMemory stored;
    // Anything shorter than kMinStored is the one-byte empty text written by WriteHistory and
    // ClearSending, and it reads as no history.
    if (!regedit.QueryValue(Name, REG_GROUP_DEFAULT, &stored) || stored.LenFileData < kMinStored)
        return 0;
    if (!Into->LoadFromMemory(&stored)) {
        // On this path Into is left cleared, so the caller starts from an empty document.
        Into->Clear();
        return 0;
    }
    return 1;
}

void TZeltoUsageHistory::ReadToday(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText) {
    // Loads into History itself, which Store then updates and writes, so ReadToday must come
    // before Store.
    if (!ReadStored(kAppUse, &History))
        return;
    const char* moduleText = History.GetValue(0, ZTRP.myAPP_ModuleName, nullptr);
    if (moduleText == nullptr || !Module->LoadFromMemory(moduleText))
        return;
    const char* dayText = Module->GetValue(0, DayText, nullptr);
    if (dayText != nullptr)
        Day->LoadFromMemory(dayText);
}

int TZeltoUsageHistory::Store(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText) {
    // Today's counters go into the module under the day key, and the module goes into History
    // under this module's name.
    if (!Module->Update(DayText, Day, 0) || !History.Update(ZTRP.myAPP_ModuleName, Module, 0))
        return 0;
    return WriteHistory(&History);
}

// An empty history is stored as an empty text, as the service's "nothing since the last send".
int TZeltoUsageHistory::WriteHistory(TZeltoJSON* Document) {
    // A history with no members is written as the one-byte empty text, which ReadStored reads as
    // none.
    if (Document->GetListValue(0) == nullptr || Document->GetListValue(0)->Count == 0)
        return regedit.SetValue(kAppUse, REG_GROUP_DEFAULT, ZREG_SZ, "", 1);
    if (!Document->EncodeJSON())
        return 0;
    return regedit.SetValue(kAppUse, REG_GROUP_DEFAULT, ZREG_BINARY, Document->BuffJSON.FileData,
                            Document->BuffJSON.LenFileData);
}

int TZeltoUsageHistory::SendIsDue() {
    // Due, set by Count for an install or uninstall, sends at once.
    if (Due != 0)
        return 1;
    uint64_t lastMs = 0;
    uint32_t len = sizeof(lastMs);
    // No stored send time, or one of the wrong size, means no send was recorded, so a send is due.
    if (!regedit.QueryValue(kAppUseDate, REG_GROUP_DEFAULT, ZREG_BINARY, &lastMs, &len) ||
        len != sizeof(lastMs))
        return 1;
    TZeltoDateTime last;
    last.SetDateTime_MS(lastMs);
    // A difference of more than 23 hours from the last send makes the daily send due; now is the
    // moment Count set.
    return now.GetDiffHour(last) > 23 ? 1 : 0;
}

// The process that keeps "AppUseSending" is still running (and it is not this one).
int TZeltoUsageHistory::InFlightElsewhere() {
    uint32_t pid = 0;
    uint32_t len = sizeof(pid);
    if (!regedit.QueryValue(kAppUseSendingPid, REG_GROUP_DEFAULT, ZREG_DWORD, &pid, &len) ||
        len != sizeof(pid))
        return 0;
    // A pid of 0 is the mark ClearSending leaves, and this process's own pid does not count. kill
    // with signal 0 only checks that the process exists and may be signalled.
    return pid != 0 && static_cast<pid_t>(pid) != getpid() && kill(static_cast<pid_t>(pid), 0) == 0 ? 1 : 0;
}

int TZeltoUsageHistory::TakeForSending(const char* CodReport) {
    if (!regedit.Begin())
        return 0;
    TZeltoJSON pending;
    // A pending send blocks a new take: counts keep adding up in AppUse until that send is marked
    // sent or given back.
    if (ReadStored(kAppUseSending, &pending)) {
        regedit.Rollback();
        return 0;  // a send in flight, or one the next start sends again
    }
    History.Clear();
    // History is cleared first because ReadStored does not empty it when no value is stored. No
    // history, or one that does not encode, means nothing to send.
    if (!ReadStored(kAppUse, &History) || !History.EncodeJSON()) {
        regedit.Rollback();
        return 0;
    }
    const uint32_t pid = static_cast<uint32_t>(getpid());
    // These writes move the history in one transaction. It goes to AppUseSending with its code and
    // this process's id, and AppUse is emptied, so counts made from now on start a new history.
    // Any failed write rolls them all back.
    int ok = regedit.SetValue(kAppUseSending, REG_GROUP_DEFAULT, ZREG_BINARY, History.BuffJSON.FileData,
                              History.BuffJSON.LenFileData);
    ok = ok && regedit.SetValue(kAppUseSendingCode, REG_GROUP_DEFAULT, ZREG_SZ, CodReport,
                                static_cast<uint32_t>(std::strlen(CodReport) + 1));
    ok = ok && regedit.SetValue(kAppUseSendingPid, REG_GROUP_DEFAULT, ZREG_DWORD, &pid, sizeof(pid));
    ok = ok && regedit.SetValue(kAppUse, REG_GROUP_DEFAULT, ZREG_SZ, "", 1);
    return Commit(ok);
}

int TZeltoUsageHistory::Sending(TZeltoJSON* Sent, TZeltoMemory* CodReport) {
    // One transaction, which claims the send for this process: a send that another process finishes
    // meanwhile is not taken for one left unfinished, and no two processes send it again.
    if (!regedit.Begin())
        return 0;
    TZeltoMemory code;
    // Nothing pending, a pending send owned by another live process, or no stored code means there
    // is nothing to send again.
    if (!ReadStored(kAppUseSending, Sent) || InFlightElsewhere() ||
        !regedit.QueryValue(kAppUseSendingCode, REG_GROUP_DEFAULT, &code) ||
        std::strlen(code.GetText()) == 0) {
        regedit.Rollback();
        return 0;
    }
    const uint32_t pid = static_cast<uint32_t>(getpid());
    // Writing this pid claims the send, so InFlightElsewhere in any other process now sees this
    // one as running.
    if (!Commit(regedit.SetValue(kAppUseSendingPid, REG_GROUP_DEFAULT, ZREG_DWORD, &pid, sizeof(pid))))
        return 0;
    // The code is handed out only after the claim is committed, so the report goes out again under
    // its first code.
    CodReport->Clear();
    CodReport->Add(code.GetText());
    return 1;
}

int TZeltoUsageHistory::ClearSending() {
    // Runs inside the caller's transaction (MarkSent or GiveBack). The code is left in the store,
    // but with AppUseSending empty, Sending finds nothing to send.
    const uint32_t none = 0;
    return regedit.SetValue(kAppUseSending, REG_GROUP_DEFAULT, ZREG_SZ, "", 1) &&
           regedit.SetValue(kAppUseSendingPid, REG_GROUP_DEFAULT, ZREG_DWORD, &none, sizeof(none));
}

int TZeltoUsageHistory::MarkSent() {
    if (!regedit.Begin())
        return 0;
    // The send time is the moment now holds, set by Count, which SendIsDue later compares against.
    const uint64_t sentMs = now.GetDateTimeStamp_MS();
    const int ok = ClearSending() &&
                   regedit.SetValue(kAppUseDate, REG_GROUP_DEFAULT, ZREG_BINARY, &sentMs, sizeof(sentMs));
    return Commit(ok);
}

int TZeltoUsageHistory::GiveBack(TZeltoJSON* Sent) {
    if (!regedit.Begin())
        return 0;
    TZeltoJSON stored;
    // These are the counts made since the take; when there are none, the result is just the sent
    // counts.
    ReadStored(kAppUse, &stored);
    TZeltoJSON all;
    // Given the same key that ReadStored loads with, before WriteHistory encodes it.
    all.SetKeyCipher(TCA_DES, keyHistory, 8);
    // Stored counts come first and the sent ones are added to them. Stored {M, D, TUI_Open, 1}
    // with sent {M, D, TUI_Open, 2} and {M, D, TUI_Install, 1} gives TUI_Open 3 and TUI_Install 1
    // under M and D. Any failure rolls back and leaves the send pending.
    const int ok =
        Unflatten(Add(Flatten(stored), Flatten(*Sent)), &all) && WriteHistory(&all) && ClearSending();
    return Commit(ok);
}
