// The production server: the device server with the factory sequence as what every connected device
// goes through (read its information, write the factory configuration, restart it), and the
// provisioning record of every finished session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "TZeltoKavixAudit.h"
#include "TZeltoKavixMetrics.h"
#include "TZeltoKavixServer.h"
#include "TZeltoMutex.h"

class TZeltoKavixClient;
struct TKavixInfoFabrica;

class TZeltoKavixProdServer {
  public:
    using Notify = TCallNotifyListUpdate;

    TZeltoKavixProdServer();
    ~TZeltoKavixProdServer();
    TZeltoKavixProdServer(const TZeltoKavixProdServer&) = delete;
    TZeltoKavixProdServer& operator=(const TZeltoKavixProdServer&) = delete;

    // How often a provisioning record that is down is tried again.
    static constexpr int AuditRetryMs = 3000;

    // Starts the device server (with its settings as they are now) and opens the provisioning
    // record. 1 or 0. A record that cannot be opened does not stop the start: with AUDIT_Required set
    // the server then turns every device away until the record works (see RecordNotice).
    int Start(Notify SetCallNotifyListUpdate, void* Context);
    // Begins a stop that drains: discovery and accepting stop at once, the sessions running finish the
    // pass they are in. Returns at once; Stop completes it.
    void BeginStop();
    // Stops the device server: the sessions still running (after BeginStop, or now) get up to
    // SESSION_DrainSeg seconds from the beginning of the stop to finish their pass, then are cut.
    // 1 once nothing listens, every session has ended and its line is in the provisioning record,
    // which is then closed. 1 as well when nothing ran.
    int Stop();
    // Makes a Stop that waits for sessions cut them at once (from another thread).
    void CutStop() { kavixServer.CutDrain(); }
    int IsDraining() const { return Draining; }
    uint32_t SessionsLeft() { return kavixServer.SessionsLeft(); }
    // Sessions the last Stop had to cut when its drain ran out or was cut.
    uint32_t SessionsCut() const { return sessionsCut; }
    // Why the last Start failed, in the operator's words; empty when nothing is known.
    const std::string& StartError() const { return kavixServer.StartError(); }
    int IsRunning();
    // The factory sequence for one pass over a connected device; the first failing command's code,
    // 0 when all three succeeded.
    int Server_ProcessaComandos_Fabrica(TZeltoKavixClient* kavixClient);

    // "Executando Desde: '...'\nUPD: [n] comandos processados - TCP: [n] clientes processados.",
    // "Encerrando o servidor: aguardando [n] sessões em andamento." while a stop drains, or
    // "Servidor Parado!", read under the device server's lock; a line on the provisioning record
    // follows while it is down, while it is not required, or once devices were turned away.
    std::string StatusText();
    // What to tell the operator of the record's state now: why it is down and what the server does
    // about it, or that it works again.
    std::string RecordNotice();

    // Told at once, on whatever thread saw it, when the provisioning record goes down or works
    // again, with RecordNotice's text (the headless mode prints it on the standard error).
    std::function<void(const std::string&)> OnRecordNotice;

    // The figures for the factory's monitoring; before the device server, which counts into them.
    TZeltoKavixMetrics Metrics;
    int32_t Running = 0;
    // Set from BeginStop until the stop completes.
    int32_t Draining = 0;
    TZeltoKavixServer kavixServer;
    TZeltoKavixAudit Audit;
    // Where the provisioning record goes; empty: TZeltoKavixAudit::DefaultPath().
    std::string AuditPath;

  private:
    // What the record needs of a session that has not ended yet.
    struct Session {
        std::chrono::steady_clock::time_point started;
        TZeltoKavixAuditEntry entry;
        // Ended before it was configured, since its line could not have been written.
        bool turnedAway = false;
    };

    static int ProcessaComandos(void* Context, TZeltoKavixClient* kavixClient);
    Session& SessionOf(TZeltoKavixClient* kavixClient);
    // One pass's results, and what the device reported when it was read in that pass (else null).
    void RecordPass(TZeltoKavixClient* kavixClient, const int32_t (&Results)[TZeltoKavixAuditEntry::Commands],
                    const TKavixInfoFabrica* Read);
    // The device server's report of a session's end: its line goes to the record.
    static void SessionEnded(void* Context, TZeltoKavixClient* kavixClient, int Passes, int LastResult);
    void EndSession(TZeltoKavixClient* kavixClient);
    void EndAllSessions();
    // Whether the device of this session may be configured now; counts it as turned away if not.
    bool MayConfigure(TZeltoKavixClient* kavixClient);
    static void AuditChanged(void* Context, bool Down);
    // The refusals the device server counts itself, by the metrics' reason names.
    static uint64_t RefusedCount(void* Context, const char* Reason);
    void StartAuditRetry();
    void StopAuditRetry();

    std::thread auditRetry;
    std::mutex auditRetryMutex;
    std::condition_variable auditRetryWake;
    bool auditRetryStop = false;

    std::chrono::steady_clock::time_point drainStarted;
    uint32_t sessionsCut = 0;
    TZeltoMutex sessionsMutex;
    std::map<const TZeltoKavixClient*, Session> sessions;
};
