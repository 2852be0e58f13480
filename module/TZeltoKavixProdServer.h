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
    // Stops the device server: 1 once nothing listens, every session has ended and its line is in the
    // provisioning record, which is then closed. 1 as well when nothing ran.
    int Stop();
    int IsRunning();
    // The factory sequence for one pass over a connected device; the first failing command's code,
    // 0 when all three succeeded.
    int Server_ProcessaComandos_Fabrica(TZeltoKavixClient* kavixClient);

    // "Executando Desde: '...'\nUPD: [n] comandos processados - TCP: [n] clientes processados." or
    // "Servidor Parado!", read under the device server's lock; a line on the provisioning record
    // follows while it is down, while it is not required, or once devices were turned away.
    std::string StatusText();
    // What to tell the operator of the record's state now: why it is down and what the server does
    // about it, or that it works again.
    std::string RecordNotice();

    // Told at once, on whatever thread saw it, when the provisioning record goes down or works
    // again, with RecordNotice's text (the headless mode prints it on the standard error).
    std::function<void(const std::string&)> OnRecordNotice;

    int32_t Running = 0;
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
    void StartAuditRetry();
    void StopAuditRetry();

    std::thread auditRetry;
    std::mutex auditRetryMutex;
    std::condition_variable auditRetryWake;
    bool auditRetryStop = false;

    TZeltoMutex sessionsMutex;
    std::map<const TZeltoKavixClient*, Session> sessions;
};
