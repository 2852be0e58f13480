// The usage counters of the program, kept in its settings location: "AppUse" holds them as a JSON
// document enciphered with the history key, { module: { day: { "TUI_Open": n, ... } } }, and
// "AppUseDate" the time of their last successful send (8 bytes, milliseconds since 1970).
#pragma once

#include <cstdint>

#include "TZeltoDateTime.h"
#include "TZeltoJSON.h"
#include "TZeltoRegedit.h"

class TZeltoTrace;

class TZeltoUsageHistory {
  public:
    // Trace is the calling operation's: the history's log lines go out under its name.
    TZeltoUsageHistory(const uint8_t* KeyHistory, TZeltoTrace& Trace);

    // Reads the stored counters, counts UsageType under today and stores them again. 1 on success;
    // Due is set for an install or uninstall.
    int Count(int UsageType);
    // 1 when the last send is more than 23 whole hours ago, or there was none.
    int SendIsDue();
    // After a successful send: the send time, then the counters start again from nothing.
    int MarkSent();

    TZeltoJSON History;
    int Due = 0;

  private:
    int Open();
    void ReadStored(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText);
    int Store(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText);

    const uint8_t* keyHistory;
    TZeltoTrace& trace;
    TZeltoRegedit regedit;
    TZeltoDateTime now;
};
