/*
 * Runs the factory production server: a device server (kavixServer), the provisioning record
 * (Audit) and the figures (Metrics) are started, drained and stopped together. Start opens the
 * record before the device server exists and then starts a thread that retries a record that is
 * down. Each device connection runs the three factory commands in order, asking MayConfigure
 * before it changes anything, and adds its results to a per-client Session in the sessions map,
 * which is guarded by sessionsMutex. When the device server reports that a session ended, or when
 * Stop sweeps up the ones left over, EndSession writes that session's one line and reports it to
 * the figures. AuditChanged switches device refusal on or off whenever the record goes down or
 * comes back up.
 */
#include "TZeltoKavixProdServer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "TZeltoConexIP.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoKavixClient.h"
#include "TZeltoTrace.h"

namespace {

constexpr int kHeadIsRunning = DBG_HEAD_LOW;

// Wall-clock time for EndedMs; session durations use steady_clock, so a clock change cannot skew
// them.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TZeltoKavixProdServer::TZeltoKavixProdServer() {
    // Set in the constructor so that even the first Open in Start reports its failure through
    // AuditChanged.
    Audit.SetStateChanged(&TZeltoKavixProdServer::AuditChanged, this);
}

TZeltoKavixProdServer::~TZeltoKavixProdServer() {
    Stop();
    // Even when the stop failed: the figures read the device server, which goes before them.
    Metrics.Stop();
}

int TZeltoKavixProdServer::Start(Notify SetCallNotifyListUpdate, void* Context) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixProdServer::Start", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        // Open before any device can arrive, so that no session goes unrecorded; a record that cannot
        // be opened turns the devices away (AuditChanged) until it works.
        if (!Audit.IsOpen())
            Audit.Open(AuditPath.empty() ? TZeltoKavixAudit::DefaultPath() : AuditPath);
        // Devices are refused only when the record is required and could not be opened.
        kavixServer.SetRefuseDevices(kavixServer.AUDIT_Required != 0 && !Audit.IsOpen());
        kavixServer.SetSessionEnded(&TZeltoKavixProdServer::SessionEnded, this);
        // Counting from zero before any device can arrive.
        kavixServer.Metrics = &Metrics;
        Metrics.SetRefusedSource(&TZeltoKavixProdServer::RefusedCount, this);
        Metrics.Start(kavixServer.METRICS_TextFile);
        // ProcessaComandos is a static trampoline; this object is its context.
        if (kavixServer.CreateServer(SetCallNotifyListUpdate, Context,
                                     &TZeltoKavixProdServer::ProcessaComandos, this) != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na 'kavixServer.CreateServer'\n");
            // A discovery server that started before the device server failed would keep its port and
            // make every later start fail: nothing stays half started.
            kavixServer.StopServer();
            Audit.Close();
            Metrics.Stop();
            return;
        }
        Running = 1;
        // The retry thread starts only after the server is up; a failed start leaves no thread
        // behind.
        StartAuditRetry();
        result = 1;
    });
    return trace.Leave(result);
}

void TZeltoKavixProdServer::BeginStop() {
    // Does nothing when already draining or when the device server is not connected, so Stop then
    // skips the wait.
    if (Draining != 0 || kavixServer.IsConnected == 0)
        return;
    drainStarted = std::chrono::steady_clock::now();
    Draining = 1;
    kavixServer.BeginDrain();
}

int TZeltoKavixProdServer::Stop() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixProdServer::Stop", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        BeginStop();
        sessionsCut = 0;
        if (Draining != 0) {
            // The deadline counts from BeginStop, not from Stop: with SESSION_DrainSeg 30 and
            // BeginStop called 10 s earlier, Stop waits at most 20 s.
            const auto limit = drainStarted + std::chrono::seconds(kavixServer.SESSION_DrainSeg);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                limit - std::chrono::steady_clock::now());
            sessionsCut = kavixServer.WaitDrained(left.count());
            if (sessionsCut != 0)
                ZELTO_LOG(trace, DBG_WARN, "Sessões interrompidas pela parada: [%u]\n", sessionsCut);
        }
        Draining = 0;
        StopAuditRetry();
        if (kavixServer.StopServer() != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na 'kavixServer.StopServer'\n");
            // On failure Running stays 1 and the record stays open, and Stop returns 0.
            return;
        }
        // Every session has ended by now; any the device server did not report is recorded here.
        EndAllSessions();
        Audit.Close();
        // The figures' last write (the server down) while the device server can still be asked.
        Metrics.Stop();
        Running = 0;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoKavixProdServer::IsRunning() {
    ZELTO_TRACE(trace, kHeadIsRunning, "TZeltoKavixProdServer::IsRunning", "<%s>\n");
    int result = 0;
    // Running only when the flag is set and the device server is connected.
    trace.Run([&] { result = Running == 0 ? 0 : kavixServer.IsConnected; });
    return trace.Leave(result);
}

int TZeltoKavixProdServer::ProcessaComandos(void* Context, TZeltoKavixClient* kavixClient) {
    return static_cast<TZeltoKavixProdServer*>(Context)->Server_ProcessaComandos_Fabrica(kavixClient);
}

int TZeltoKavixProdServer::Server_ProcessaComandos_Fabrica(TZeltoKavixClient* kavixClient) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixProdServer::Server_ProcessaComandos_Fabrica",
                "<%s kavixClient=[%p]>\n", static_cast<void*>(kavixClient));
    int result = 1;
    trace.Run([&] {
        // NotRun marks each command that this pass never reached; it becomes an empty field in the
        // line.
        int32_t results[TZeltoKavixAuditEntry::Commands] = {
            TZeltoKavixAuditEntry::NotRun, TZeltoKavixAuditEntry::NotRun, TZeltoKavixAuditEntry::NotRun};
        {
            // The session's clock starts with its first command.
            TZeltoMutex::Guard guard(sessionsMutex);
            SessionOf(kavixClient);
        }
        // What the device reported, before the factory values replace part of it.
        TKavixInfoFabrica read{};
        // 0 means success; each later command runs only when the one before returned 0.
        result = results[0] = kavixClient->ProcCMD_SEND_KAVIXINFO();
        // Nothing is configured that could not be recorded: the session ends here instead.
        if (result == 0 && !MayConfigure(kavixClient))
            return;
        if (result == 0) {
            read = kavixClient->kavixInfo.infoFabrica;
            result = results[1] = kavixClient->ProcCMD_SET_CONFIG_FABRICA();
        }
        if (result == 0)
            result = results[2] = kavixClient->ProcCMD_RESTART();
        // The device's own data is passed only when SEND_KAVIXINFO succeeded. If pass 1 read the
        // device and pass 2 failed that command, the entry keeps pass 1's MAC address with pass
        // 2's results {error, NotRun, NotRun}.
        RecordPass(kavixClient, results, results[0] == 0 ? &read : nullptr);
    });
    return trace.Leave(result);
}

// The caller must hold sessionsMutex. The first call for a client creates its Session with a start
// time and a peer address; later calls return the same one.
TZeltoKavixProdServer::Session& TZeltoKavixProdServer::SessionOf(TZeltoKavixClient* kavixClient) {
    const auto found = sessions.find(kavixClient);
    if (found != sessions.end())
        return found->second;
    Session& session = sessions[kavixClient];
    session.started = std::chrono::steady_clock::now();
    session.entry.PeerAddress = kavixClient->PeerAddress;
    return session;
}

void TZeltoKavixProdServer::RecordPass(TZeltoKavixClient* kavixClient,
                                       const int32_t (&Results)[TZeltoKavixAuditEntry::Commands],
                                       const TKavixInfoFabrica* Read) {
    TZeltoMutex::Guard guard(sessionsMutex);
    TZeltoKavixAuditEntry& entry = SessionOf(kavixClient).entry;
    // Passes counts every pass, while Results keeps only the last pass.
    entry.Passes++;
    std::copy(std::begin(Results), std::end(Results), std::begin(entry.Results));
    if (Read != nullptr) {
        entry.MacAddress = Read->macAddress;
        entry.KavixModelo = Read->KavixModelo;
        entry.VersaoAtualizador = Read->versaoAtualizador;
        entry.VersaoFirmware = Read->versaoFirmware;
        entry.VersaoHardware = Read->versaoHardware;
    }
}

void TZeltoKavixProdServer::SessionEnded(void* Context, TZeltoKavixClient* kavixClient, int Passes,
                                         int LastResult) {
    (void)Passes;
    (void)LastResult;
    // Passes and LastResult are ignored because the Session entry already holds them.
    static_cast<TZeltoKavixProdServer*>(Context)->EndSession(kavixClient);
}

// Writes the session's line, once; a session turned away has none (it is counted instead).
void TZeltoKavixProdServer::EndSession(TZeltoKavixClient* kavixClient) {
    TZeltoKavixAuditEntry entry;
    {
        TZeltoMutex::Guard guard(sessionsMutex);
        // A device that went before its first pass has its line too.
        const Session& session = SessionOf(kavixClient);
        if (session.turnedAway) {
            sessions.erase(kavixClient);
            return;
        }
        // Copied under the lock so that the file write below happens without holding
        // sessionsMutex.
        entry = session.entry;
        entry.DurationMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - session.started)
                .count();
        sessions.erase(kavixClient);
    }
    entry.EndedMs = NowMs();
    // With Results {0, 5, NotRun}, reached is 1, so the figures get "SET_CONFIG_FABRICA", result 5
    // and not provisioned; with nothing reached they get nullptr and -1.
    const int reached = entry.LastReached();
    Metrics.SessionEnded(entry.Provisioned(),
                         reached >= 0 ? TZeltoKavixAuditEntry::CommandNames[reached] : nullptr,
                         reached >= 0 ? entry.Results[reached] : -1, entry.DurationMs / 1000.0);
    if (Audit.Write(entry) != 1)
        Metrics.RecordLineLost();
}

void TZeltoKavixProdServer::EndAllSessions() {
    for (;;) {
        TZeltoKavixClient* next = nullptr;
        {
            TZeltoMutex::Guard guard(sessionsMutex);
            if (sessions.empty())
                return;
            // One client at a time is taken under the lock, then ended outside it, because
            // EndSession takes the same lock; each call erases its entry, so the loop ends.
            next = const_cast<TZeltoKavixClient*>(sessions.begin()->first);
        }
        EndSession(next);
    }
}

// Gives the figures the refusal count for Reason; a reason it does not know gives 0.
uint64_t TZeltoKavixProdServer::RefusedCount(void* Context, const char* Reason) {
    auto* self = static_cast<TZeltoKavixProdServer*>(Context);
    // The device server's own refusals, counted by the IP server where they happen.
    const struct {
        const char* reason;
        TZeltoRefusal refusal;
    } kinds[] = {{TZeltoKavixMetrics::RefusedMaxClients, TZeltoRefusal::MaxClients},
                 {TZeltoKavixMetrics::RefusedDescriptors, TZeltoRefusal::NoDescriptors},
                 {TZeltoKavixMetrics::RefusedThreads, TZeltoRefusal::NoThread}};
    for (const auto& kind : kinds) {
        if (std::strcmp(Reason, kind.reason) == 0)
            return self->kavixServer.Refused(kind.refusal);
    }
    if (std::strcmp(Reason, TZeltoKavixMetrics::RefusedRecord) != 0)
        return 0;
    TZeltoMutex::Guard guard(self->kavixServer.mutexServer);
    // Read under mutexServer, the same lock under which MayConfigure increments it.
    return self->kavixServer.CountRefusedNoRecord;
}

bool TZeltoKavixProdServer::MayConfigure(TZeltoKavixClient* kavixClient) {
    // Room for the line is set aside even when the record is not required, so that it is kept
    // whenever it can be.
    if (Audit.Ready() == 1 || kavixServer.AUDIT_Required == 0)
        return true;
    {
        TZeltoMutex::Guard guard(sessionsMutex);
        // Marked so that EndSession writes no line for this client; the refusal is counted
        // instead.
        SessionOf(kavixClient).turnedAway = true;
    }
    {
        TZeltoMutex::Guard guard(kavixServer.mutexServer);
        kavixServer.CountRefusedNoRecord++;
    }
    showDEBUG(DBG_WARN, __FILE__, "TZeltoKavixProdServer::MayConfigure", __LINE__,
              "Cliente [%s] nao configurado: o registro de provisionamento esta parado\n",
              kavixClient->clientIP != nullptr ? kavixClient->clientIP->IP_IPV4 : "");
    if (kavixServer.CallNotifyListUpdate != nullptr)
        kavixServer.CallNotifyListUpdate(kavixServer.NotifyContext);
    return false;
}

void TZeltoKavixProdServer::AuditChanged(void* Context, bool Down) {
    auto* self = static_cast<TZeltoKavixProdServer*>(Context);
    TZeltoKavixServer& server = self->kavixServer;
    // Coming back up (Down false) always lets devices in again.
    server.SetRefuseDevices(Down && server.AUDIT_Required != 0);
    if (self->OnRecordNotice)
        self->OnRecordNotice(self->RecordNotice());
    if (server.CallNotifyListUpdate != nullptr)
        server.CallNotifyListUpdate(server.NotifyContext);
    // A record that went down is tried again without waiting for the rest of the period.
    if (Down) {
        // The retry thread releases this mutex while it calls Retry, so a notice raised from Retry
        // on that thread can take it without deadlock.
        std::lock_guard<std::mutex> lock(self->auditRetryMutex);
        self->auditRetryWake.notify_all();
    }
}

// Three texts: the record is back up, it is down but not required, or it is down and devices are
// refused. With AuditRetryMs 30000 the last text ends "a cada 30 s.".
std::string TZeltoKavixProdServer::RecordNotice() {
    const std::string file = "'" + Audit.FileName() + "'";
    if (!Audit.IsDown())
        return "Registro de provisionamento " + file +
               " voltou a ser gravado; os dispositivos voltam a ser configurados.";
    std::string text = "Registro de provisionamento " + file + " parado: " + Audit.Problem() + ". ";
    if (kavixServer.AUDIT_Required == 0)
        return text + "AUDIT_Required=0: os dispositivos continuam a ser configurados sem registro.";
    return text +
           "Nenhum dispositivo será configurado até que ele volte a ser gravado; nova tentativa a cada " +
           std::to_string(AuditRetryMs / 1000) + " s.";
}

// While the server runs, a record that is down is tried again every AuditRetryMs; AuditChanged
// tells when it works.
void TZeltoKavixProdServer::StartAuditRetry() {
    // Joins any earlier thread first; assigning to a std::thread that is still joinable would call
    // std::terminate.
    StopAuditRetry();
    auditRetryStop = false;
    auditRetry = std::thread([this] {
        std::unique_lock<std::mutex> lock(auditRetryMutex);
        while (!auditRetryStop) {
            // Wakes on timeout, on a notice from AuditChanged, or spuriously; the stop flag is
            // checked right after.
            auditRetryWake.wait_for(lock, std::chrono::milliseconds(AuditRetryMs));
            if (auditRetryStop)
                break;
            // Unlocked during Retry so that StopAuditRetry and AuditChanged are not blocked by
            // slow file work.
            lock.unlock();
            if (Audit.IsDown())
                Audit.Retry();
            lock.lock();
        }
    });
}

void TZeltoKavixProdServer::StopAuditRetry() {
    {
        std::lock_guard<std::mutex> lock(auditRetryMutex);
        // Set under the lock, so the thread sees it either before it waits or when it wakes.
        auditRetryStop = true;
    }
    auditRetryWake.notify_all();
    if (auditRetry.joinable())
        auditRetry.join();
}

std::string TZeltoKavixProdServer::StatusText() {
    std::string text;
    // The counts below are read while holding the device server's lock.
    TZeltoMutex::Guard guard(kavixServer.mutexServer);
    if (IsRunning() == 0)
        return "Servidor Parado!";
    // While draining, the text shows how many clients are still listed.
    if (Draining != 0)
        return "Encerrando o servidor: aguardando [" + std::to_string(kavixServer.ListKavixClient.Count) +
               "] sessões em andamento.";
    text = "Executando Desde: '";
    text += kavixServer.StartDateTime.GetText_DD_MM_YYYY(1, 1, 0);
    text += "'\n";
    if (kavixServer.UDP_BIND_Enabled != 0) {
        text += "UPD: [" + std::to_string(kavixServer.CountCommandsUDP) + "] comandos processados - ";
    } else {
        text += "UPD Desabilitado - ";
    }
    if (kavixServer.TCP_BIND_Enabled != 0) {
        text += "TCP: [" + std::to_string(kavixServer.CountClientsTCP) + "] clientes processados.";
    } else {
        text += "TCP Desabilitado.";
    }
    const uint64_t refused = kavixServer.CountRefusedNoRecord;
    // With the record not required, the warning always shows, plus the reason when the record is
    // down; otherwise a down record or any earlier refusals are reported with the refused count.
    if (kavixServer.AUDIT_Required == 0) {
        text += "\nAVISO: AUDIT_Required=0, os dispositivos são configurados mesmo sem registro";
        text +=
            Audit.IsDown() ? " (REGISTRO PARADO '" + Audit.FileName() + "': " + Audit.Problem() + ")." : ".";
    } else if (Audit.IsDown()) {
        text += "\nREGISTRO PARADO '" + Audit.FileName() + "': " + Audit.Problem() +
                " - dispositivos recusados: [" + std::to_string(refused) + "].";
    } else if (refused != 0) {
        text += "\nDispositivos recusados sem registro: [" + std::to_string(refused) + "].";
    }
    return text;
}
