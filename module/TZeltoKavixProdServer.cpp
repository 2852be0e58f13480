#include "TZeltoKavixProdServer.h"

#include <algorithm>
#include <iterator>

#include "TZeltoConexIP.h"
#include "TZeltoKavixClient.h"
#include "TZeltoTrace.h"

namespace {

constexpr int kHeadIsRunning = DBG_HEAD_LOW;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TZeltoKavixProdServer::TZeltoKavixProdServer() = default;

TZeltoKavixProdServer::~TZeltoKavixProdServer() {
    Stop();
}

int TZeltoKavixProdServer::Start(Notify SetCallNotifyListUpdate, void* Context) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixProdServer::Start", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        // Open before any device can arrive, so that no session goes unrecorded.
        if (!Audit.IsOpen())
            Audit.Open(AuditPath.empty() ? TZeltoKavixAudit::DefaultPath() : AuditPath);
        kavixServer.SetSessionEnded(&TZeltoKavixProdServer::SessionEnded, this);
        // Counting from zero before any device can arrive.
        kavixServer.Metrics = &Metrics;
        Metrics.Start(kavixServer.METRICS_TextFile);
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
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoKavixProdServer::Stop() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixProdServer::Stop", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        if (kavixServer.StopServer() != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na 'kavixServer.StopServer'\n");
            return;
        }
        // Every session has ended by now; any the device server did not report is recorded here.
        EndAllSessions();
        Audit.Close();
        Running = 0;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoKavixProdServer::IsRunning() {
    ZELTO_TRACE(trace, kHeadIsRunning, "TZeltoKavixProdServer::IsRunning", "<%s>\n");
    int result = 0;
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
        int32_t results[TZeltoKavixAuditEntry::Commands] = {
            TZeltoKavixAuditEntry::NotRun, TZeltoKavixAuditEntry::NotRun, TZeltoKavixAuditEntry::NotRun};
        {
            // The session's clock starts with its first command.
            TZeltoMutex::Guard guard(sessionsMutex);
            SessionOf(kavixClient);
        }
        // What the device reported, before the factory values replace part of it.
        TKavixInfoFabrica read{};
        result = results[0] = kavixClient->ProcCMD_SEND_KAVIXINFO();
        if (result == 0) {
            read = kavixClient->kavixInfo.infoFabrica;
            result = results[1] = kavixClient->ProcCMD_SET_CONFIG_FABRICA();
        }
        if (result == 0)
            result = results[2] = kavixClient->ProcCMD_RESTART();
        RecordPass(kavixClient, results, results[0] == 0 ? &read : nullptr);
    });
    return trace.Leave(result);
}

TZeltoKavixProdServer::Session& TZeltoKavixProdServer::SessionOf(TZeltoKavixClient* kavixClient) {
    const auto found = sessions.find(kavixClient);
    if (found != sessions.end())
        return found->second;
    Session& session = sessions[kavixClient];
    session.started = std::chrono::steady_clock::now();
    if (kavixClient->clientIP != nullptr)
        session.entry.PeerAddress = kavixClient->clientIP->IP_IPV4;
    return session;
}

void TZeltoKavixProdServer::RecordPass(TZeltoKavixClient* kavixClient,
                                       const int32_t (&Results)[TZeltoKavixAuditEntry::Commands],
                                       const TKavixInfoFabrica* Read) {
    TZeltoMutex::Guard guard(sessionsMutex);
    TZeltoKavixAuditEntry& entry = SessionOf(kavixClient).entry;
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
    static_cast<TZeltoKavixProdServer*>(Context)->EndSession(kavixClient);
}

// Writes the session's line, once.
void TZeltoKavixProdServer::EndSession(TZeltoKavixClient* kavixClient) {
    TZeltoKavixAuditEntry entry;
    {
        TZeltoMutex::Guard guard(sessionsMutex);
        // A device that went before its first pass has its line too.
        const Session& session = SessionOf(kavixClient);
        entry = session.entry;
        entry.DurationMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - session.started)
                .count();
        sessions.erase(kavixClient);
    }
    entry.EndedMs = NowMs();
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
            next = const_cast<TZeltoKavixClient*>(sessions.begin()->first);
        }
        EndSession(next);
    }
}

std::string TZeltoKavixProdServer::StatusText() {
    std::string text;
    TZeltoMutex::Guard guard(kavixServer.mutexServer);
    if (IsRunning() == 0)
        return "Servidor Parado!";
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
    return text;
}
