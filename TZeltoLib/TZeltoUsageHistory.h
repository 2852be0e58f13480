// The usage counters of the program, kept in its settings location: "AppUse" holds them as a JSON
// document enciphered with the history key, { module: { day: { "TUI_Open": n, ... } } }, and
// "AppUseDate" the time of their last successful send (8 bytes, milliseconds since 1970).
//
// Both programs keep their counters in the same "AppUse" and may count and send at once: each change
// is one store transaction (read, change, write). A send takes the counters out of "AppUse" into
// "AppUseSending" (with its report code and the process sending it), so that counts made meanwhile
// are kept apart and no two processes send the same counts. Once the service took them they are
// gone; when it surely did not (refused, or never reached) they go back into "AppUse"; when that is
// unknown (cut after the service may have taken them) the next start sends that same report again,
// under the same code, instead of sending its counters once more as new ones.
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

    // Reads the stored counters, counts UsageType under today and stores them again, as one
    // transaction. 1 on success; Due is set for an install or uninstall.
    int Count(int UsageType);
    // 1 when the last send is more than 23 whole hours ago, or there was none.
    int SendIsDue();
    // Takes the stored counters out for a send under CodReport: into History, and kept aside as the
    // send in flight. 0 when there is nothing to send or another process's send is in flight.
    int TakeForSending(const char* CodReport);
    // A send left unfinished by a process that has ended (or by this one), claimed for this process
    // in the same transaction: its counters into Sent, its code into CodReport. 1 when there is one.
    int Sending(TZeltoJSON* Sent, TZeltoMemory* CodReport);
    // The service took the send: it is forgotten and the send time written.
    int MarkSent();
    // The service surely did not take Sent: its counters go back to the stored ones.
    int GiveBack(TZeltoJSON* Sent);

    TZeltoJSON History;
    int Due = 0;

  private:
    int Open();
    int ReadStored(const char* Name, TZeltoJSON* Into);
    void ReadToday(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText);
    int Store(TZeltoJSON* Module, TZeltoJSON* Day, const char* DayText);
    int WriteHistory(TZeltoJSON* Document);
    int InFlightElsewhere();
    int ClearSending();
    int Commit(int Result);

    const uint8_t* keyHistory;
    TZeltoTrace& trace;
    TZeltoRegedit regedit;
    TZeltoDateTime now;
};
