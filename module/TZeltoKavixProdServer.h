// The production server: the device server with the factory sequence as what every connected device
// goes through (read its information, write the factory configuration, restart it), and the
// provisioning record of every finished session.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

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

    // Starts the device server (with its settings as they are now) and opens the provisioning
    // record. 1 or 0.
    int Start(Notify SetCallNotifyListUpdate, void* Context);
    // Stops the device server: 1 once nothing listens, every session has ended and its line is in the
    // provisioning record, which is then closed. 1 as well when nothing ran.
    int Stop();
    int IsRunning();
    // The factory sequence for one pass over a connected device; the first failing command's code,
    // 0 when all three succeeded.
    int Server_ProcessaComandos_Fabrica(TZeltoKavixClient* kavixClient);

    // "Executando Desde: '...'\nUPD: [n] comandos processados - TCP: [n] clientes processados." or
    // "Servidor Parado!", read under the device server's lock.
    std::string StatusText();

    // The figures for the factory's monitoring; before the device server, which counts into them.
    TZeltoKavixMetrics Metrics;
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

    TZeltoMutex sessionsMutex;
    std::map<const TZeltoKavixClient*, Session> sessions;
};
