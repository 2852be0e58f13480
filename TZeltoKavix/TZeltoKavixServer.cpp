#include "TZeltoKavixServer.h"

#include <chrono>
#include <cstring>
#include <iterator>

#include "TZeltoAppConfig.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoJSON.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixMetrics.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// How long the discovery service waits for a datagram before it looks at the running flag again.
constexpr int kDiscoveryWaitMs = 100;

constexpr int32_t kGroup = 3;

constexpr int32_t kMaxPort = 65535;

// Where the device server listens and what the discovery answer tells the devices; then the device
// sessions: how long a command waits for its answer, the pause before another pass over a device
// whose pass failed, and how many failed passes end its session; then whether a device may be
// provisioned when its line cannot be written to the provisioning record. Every number has a range,
// so that no stored value makes a session, its retries or its wait unbounded.
constexpr TZeltoAppConfigSetting kServerSettings[] = {
    {kGroup, "UDP_BIND_Hostname", ZREG_SZ, "0.0.0.0", 0},
    {kGroup, "UDP_BIND_Port", ZREG_DWORD, nullptr, 4358, 1, kMaxPort},
    {kGroup, "UDP_BIND_Enabled", ZREG_DWORD, nullptr, 1},
    {kGroup, "UDP_REDIRECT_Hostname", ZREG_SZ, "", 0},
    {kGroup, "UDP_REDIRECT_Port", ZREG_DWORD, nullptr, 4358, 1, kMaxPort},
    {kGroup, "TCP_BIND_Hostname", ZREG_SZ, "localhost", 0},
    {kGroup, "TCP_BIND_Port", ZREG_DWORD, nullptr, 4358, 1, kMaxPort},
    {kGroup, "TCP_BIND_Enabled", ZREG_DWORD, nullptr, 1},
    {kGroup, "SESSION_TimeOutSeg", ZREG_DWORD, nullptr, 30, 1, 3600},
    {kGroup, "SESSION_RetryMs", ZREG_DWORD, nullptr, 1000, 0, 600000},
    {kGroup, "SESSION_MaxPasses", ZREG_DWORD, nullptr, 3, 1, 1000},
    {kGroup, "AUDIT_Required", ZREG_DWORD, nullptr, 1, 0, 1},
    // How many devices are served at once, and how long a stop lets the passes in progress finish
    // (well inside the service's TimeoutStopSec).
    {kGroup, "SESSION_MaxClients", ZREG_DWORD, nullptr, 1000, 1, 100000},
    {kGroup, "SESSION_DrainSeg", ZREG_DWORD, nullptr, 10, 0, 120},
    {kGroup, "METRICS_TextFile", ZREG_SZ, "", 0},
};

const char* Shown(const char* Text) {
    return Text != nullptr ? Text : "(null)";
}

// LOCALHOST rule: "localhost" in any case, or no text, means this computer's own address.
const char* LocalhostRule(const char* Text, const char* HostIP) {
    TZeltoMemory upper;
    if (Text == nullptr || *Text == 0)
        return HostIP;
    ZTRP.UpperCase(Text, &upper);
    return std::strcmp(upper.GetText(), "LOCALHOST") == 0 ? HostIP : Text;
}

// A session setting, or its default when the configuration does not have it.
int32_t SettingInt(TZeltoAppConfig* Config, const char* Name, int32_t Default) {
    return Config->FindField(Name) != nullptr ? Config->GetValueInt(Name) : Default;
}

}  // namespace

const TZeltoAppConfigSetting* TZeltoKavixServer::ServerSettings(size_t* Count) {
    if (Count != nullptr)
        *Count = std::size(kServerSettings);
    return kServerSettings;
}

TZeltoKavixServer::TZeltoKavixServer()
    : serverTCP(std::make_unique<TZeltoConexIPServer>()),
      serverUDP(std::make_unique<TZeltoConexIPServer>()) {}

TZeltoKavixServer::~TZeltoKavixServer() {
    StopServer();
}

int TZeltoKavixServer::LoadServerConfig(TZeltoAppConfig* Config) {
    if (Config == nullptr)
        return 0;
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixServer::LoadServerConfig", "<%s Config=[%p]>\n",
                static_cast<void*>(Config));
    int result = 0;
    trace.Run([&] {
        char hostIP[sizeof(HostIP)] = {};
        if (ZTRP.IP_GetMyHostInfo(hostIP, nullptr))
            std::memcpy(HostIP, hostIP, sizeof(HostIP));
        UDP_BIND_Hostname = Config->GetValueText("UDP_BIND_Hostname");
        UDP_BIND_Port = Config->GetValueInt("UDP_BIND_Port");
        UDP_BIND_Enabled = Config->GetValueInt("UDP_BIND_Enabled");
        UDP_REDIRECT_Hostname = LocalhostRule(Config->GetValueText("UDP_REDIRECT_Hostname"), HostIP);
        UDP_REDIRECT_Port = Config->GetValueInt("UDP_REDIRECT_Port");
        TCP_BIND_Hostname = LocalhostRule(Config->GetValueText("TCP_BIND_Hostname"), HostIP);
        TCP_BIND_Port = Config->GetValueInt("TCP_BIND_Port");
        if (Config->FindField("METRICS_TextFile") != nullptr)
            METRICS_TextFile = Config->GetValueText("METRICS_TextFile");
        TCP_BIND_Enabled = Config->GetValueInt("TCP_BIND_Enabled");
        SESSION_TimeOutSeg = SettingInt(Config, "SESSION_TimeOutSeg", SESSION_TimeOutSeg);
        SESSION_RetryMs = SettingInt(Config, "SESSION_RetryMs", SESSION_RetryMs);
        SESSION_MaxPasses = SettingInt(Config, "SESSION_MaxPasses", SESSION_MaxPasses);
        AUDIT_Required = SettingInt(Config, "AUDIT_Required", AUDIT_Required);
        SESSION_MaxClients = SettingInt(Config, "SESSION_MaxClients", SESSION_MaxClients);
        SESSION_DrainSeg = SettingInt(Config, "SESSION_DrainSeg", SESSION_DrainSeg);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoKavixServer::CreateServer(TCallNotifyListUpdate SetNotify, void* SetNotifyContext,
                                    TKavixServerExternProcess SetProcess, void* SetProcessContext) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoKavixServer::CreateServer", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        if (IsConnected) {
            ZELTO_LOG(trace, DBG_ERROR, "Servidor ja esta em execução, SetKavixServerExternProcess\n");
            return;
        }
        KavixServerExternProcess = SetProcess;
        ProcessContext = SetProcessContext;
        CallNotifyListUpdate = SetNotify;
        NotifyContext = SetNotifyContext;
        stopping = 0;
        startError.clear();
        serverTCP->MaxClients = SESSION_MaxClients > 0 ? static_cast<uint32_t>(SESSION_MaxClients) : 0;
        // Counted from zero before anything listens, so the first device is not lost to the reset.
        {
            TZeltoMutex::Guard guard(mutexServer);
            CountClientsTCP = 0;
            CountCommandsUDP = 0;
            CountDroppedUDP = 0;
            CountRefusedNoRecord = 0;
        }
        if (!StartOne(trace, *serverUDP, CONEXIP_UDP, UDP_BIND_Enabled, UDP_BIND_Hostname, UDP_BIND_Port))
            return;
        if (!StartOne(trace, *serverTCP, CONEXIP_TCP, TCP_BIND_Enabled, TCP_BIND_Hostname, TCP_BIND_Port)) {
            // Left running, the discovery server would make every later start fail.
            serverUDP->StopServer();
            return;
        }
        StartDateTime.SetNow();
        IsConnected = 1;
        result = 1;
    });
    if (result)
        Notify();
    return trace.Leave(result);
}

int32_t TZeltoKavixServer::BoundPort(int SocketType) const {
    const TZeltoConexIPServer& server = SocketType == CONEXIP_UDP ? *serverUDP : *serverTCP;
    return server.ServerRunning ? server.conexListen.BoundPort_Platform() : 0;
}

// One of the two servers, when it is enabled; the messages name which.
int TZeltoKavixServer::StartOne(TZeltoTrace& Trace, TZeltoConexIPServer& Server, int SocketType,
                                int32_t Enabled, const char* Host, int32_t Port) {
    const char* kind = SocketType == CONEXIP_UDP ? "UDP" : "TCP";
    if (!Enabled) {
        ZELTO_LOG(Trace, DBG_WARN, "Servidor %s não será criado, %s_BIND_Enabled=[%d]\n", kind, kind,
                  Enabled);
        return 1;
    }
    const TZeltoDSProcessClient process =
        SocketType == CONEXIP_UDP ? udpServerProcessClient : tcpServerProcessClient;
    if (Server.StartServer(SocketType, SocketType == CONEXIP_UDP ? 1 : 0, Host, Port, process, this))
        return 1;
    ZELTO_LOG(Trace, DBG_ERROR, "Falha ao criar o Server %s na %s_BIND_Hostname=[%s] %s_BIND_Port=[%d]\n",
              kind, kind, Shown(Host), kind, Port);
    // The reason as the IP layer met it, for the operator: the window and the headless mode show it.
    const std::string reason = Server.conexListen.LastErrorText();
    startError = std::string("o servidor ") + kind + " não abriu o endereço " + Shown(Host) + ":" +
                 std::to_string(Port) + ": " + (reason.empty() ? "falha ao iniciar" : reason);
    return 0;
}

void TZeltoKavixServer::BeginDrain() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixServer::BeginDrain", "<%s>\n");
    trace.Run([&] {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            stopping = 1;
            drainCut = 0;
        }
        stopWake.notify_all();
        // Discovery would only send devices to a door that is closing.
        serverUDP->StopServer();
        serverTCP->StopAccepting();
        ZELTO_LOG(trace, DBG_INFO, "Encerrando: sessões em andamento=[%u]\n", SessionsLeft());
    });
    trace.Leave();
    Notify();
}

uint32_t TZeltoKavixServer::SessionsLeft() {
    TZeltoMutex::Guard guard(mutexServer);
    return ListKavixClient.Count;
}

uint32_t TZeltoKavixServer::WaitDrained(int64_t Ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms > 0 ? Ms : 0);
    std::unique_lock<std::mutex> lock(stopMutex);
    stopWake.wait_until(lock, until, [this] { return drainCut != 0 || SessionsLeft() == 0; });
    lock.unlock();
    return SessionsLeft();
}

void TZeltoKavixServer::CutDrain() {
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        drainCut = 1;
    }
    stopWake.notify_all();
}

void TZeltoKavixServer::WakeStopWaits() {
    // Taken and let go, so that a waiter between its look and its sleep does not miss the change.
    { std::lock_guard<std::mutex> lock(stopMutex); }
    stopWake.notify_all();
}

uint64_t TZeltoKavixServer::Refused(TZeltoRefusal Reason) const {
    return serverTCP->Refused(Reason);
}

uint64_t TZeltoKavixServer::RefusedTotal() const {
    return serverTCP->RefusedTotal();
}

int TZeltoKavixServer::StopServer() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixServer::StopServer", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            stopping = 1;
        }
        stopWake.notify_all();
        // Each stop wakes its clients' waits and joins their threads: every session has ended after it.
        serverUDP->StopServer();
        serverTCP->StopServer();
        {
            TZeltoMutex::Guard guard(mutexServer);
            ListKavixClient.Clear();
        }
        const bool wasRunning = IsConnected != 0;
        IsConnected = 0;
        if (wasRunning)
            Notify();
        result = 1;
    });
    return trace.Leave(result);
}

void TZeltoKavixServer::Notify() {
    if (CallNotifyListUpdate != nullptr)
        CallNotifyListUpdate(NotifyContext);
}

bool TZeltoKavixServer::PauseUnlessStopped(int32_t Ms) {
    std::unique_lock<std::mutex> lock(stopMutex);
    return !stopWake.wait_for(lock, std::chrono::milliseconds(Ms > 0 ? Ms : 0),
                              [this] { return stopping != 0; });
}

int TZeltoKavixServer::BuildDiscoveryAnswer(TZeltoMemory* Answer) {
    TZeltoJSON answer;
    if (Answer == nullptr ||
        !answer.Add("ServerIPV4", UDP_REDIRECT_Hostname != nullptr ? UDP_REDIRECT_Hostname : "") ||
        !answer.Add("ServerPort", UDP_REDIRECT_Port) || !answer.EncodeJSON())
        return 0;
    Answer->Clear();
    return Answer->Add(&answer.BuffJSON);
}

const TZeltoMemory* TZeltoKavixServer::DiscoveryAnswerFor(const uint8_t* Datagram, uint32_t Len,
                                                          const TZeltoMemory& Answer,
                                                          const TZeltoMemory& NoCommand) {
    const size_t request = std::strlen(KAVIX_DISCOVERY_REQUEST);
    const size_t text = Datagram != nullptr ? strnlen(reinterpret_cast<const char*>(Datagram), Len) : 0;
    if (text == request && std::memcmp(Datagram, KAVIX_DISCOVERY_REQUEST, request) == 0)
        return &Answer;
    // A forged sender must not get more bytes out of the server than it put in.
    return Len >= NoCommand.LenFileData ? &NoCommand : nullptr;
}

int TZeltoKavixServer::udpServerProcessClient(TZeltoConexIPServer* Server, TZeltoConexIP* Client,
                                              void* Param) {
    return Serve("TZeltoKavixServer::udpServerProcessClient", &TZeltoKavixServer::ServeDiscovery, Server,
                 Client, Param);
}

int TZeltoKavixServer::tcpServerProcessClient(TZeltoConexIPServer* Server, TZeltoConexIP* Client,
                                              void* Param) {
    return Serve("TZeltoKavixServer::tcpServerProcessClient", &TZeltoKavixServer::RunSession, Server, Client,
                 Param);
}

// Both processing functions: the arguments checked, then the body on the device server.
int TZeltoKavixServer::Serve(const char* Name, TServeBody Body, TZeltoConexIPServer* Server,
                             TZeltoConexIP* Client, void* Param) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, Name, "<%s Client=[%p]>\n", static_cast<void*>(Client));
    trace.Run([&] {
        auto* self = static_cast<TZeltoKavixServer*>(Param);
        if (Server == nullptr || Client == nullptr || self == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR,
                      "Parametros invalidos server=[%p] client=[%p], ZeltoKavixServer=[%p]\n",
                      static_cast<void*>(Server), static_cast<void*>(Client), Param);
            return;
        }
        (self->*Body)(trace, Server, Client);
    });
    return trace.Leave(1);
}

void TZeltoKavixServer::ServeDiscovery(TZeltoTrace& Trace, TZeltoConexIPServer* Server,
                                       TZeltoConexIP* Client) {
    TZeltoMemory answer;
    TZeltoMemory noCommand;
    BuildDiscoveryAnswer(&answer);
    noCommand.Add(KAVIX_DISCOVERY_NO_COMMAND);
    TZeltoMemory datagram;
    while (Client->IsConnected() && Server->ServerRunning) {
        uint32_t waiting = 0;
        if (!Client->WaitHandle(1, 0, 0, kDiscoveryWaitMs) || !Client->ReadBuff(nullptr, &waiting))
            continue;
        // The buffer grows to the largest datagram yet and is reused: n + 1 bytes, room for the zero.
        if (datagram.LenFileData < waiting + 1u && !datagram.Alloc(waiting + 1u - datagram.LenFileData))
            continue;
        uint32_t got = waiting;
        if (!Client->ReadBuff(datagram.FileData, &got))
            continue;
        datagram.FileData[got] = 0;
        const TZeltoMemory* reply = DiscoveryAnswerFor(datagram.FileData, got, answer, noCommand);
        {
            TZeltoMutex::Guard guard(mutexServer);
            CountCommandsUDP++;
            if (reply == nullptr)
                CountDroppedUDP++;
        }
        if (Metrics != nullptr)
            Metrics->DiscoveryRequest();
        Notify();
        if (RefusesDevices())
            continue;
        if (reply == nullptr) {
            ZELTO_LOG(Trace, DBG_INFO, "Datagrama curto descartado sem resposta, bytes=[%u]\n", got);
            continue;
        }
        ZELTO_LOG(Trace, DBG_INFO, "buffAnswer=[%s]\n", reply->GetText());
        // A sender that cannot be answered (port 0, unreachable) costs its answer, nothing more: the
        // socket stays open for the next datagram.
        if (!Client->SendBuff(reply->FileData, reply->LenFileData))
            ZELTO_LOG(Trace, DBG_ERROR, "Resposta de descoberta não enviada, descartada: %s\n",
                      Client->LastErrorText().c_str());
    }
}

void TZeltoKavixServer::RunSession(TZeltoTrace& Trace, TZeltoConexIPServer* Server, TZeltoConexIP* Client) {
    TZeltoKavixClient* record = nullptr;
    if (RefusesDevices()) {
        {
            TZeltoMutex::Guard guard(mutexServer);
            CountRefusedNoRecord++;
        }
        ZELTO_LOG(Trace, DBG_WARN, "Cliente [%s] recusado: o registro de provisionamento esta parado\n",
                  Client->IP_IPV4);
        Notify();
        return;
    }
    // The session-end hook as it stands when the session begins, read under the lock it is set under.
    TKavixSessionEnded ended = nullptr;
    void* endedContext = nullptr;
    {
        TZeltoMutex::Guard guard(mutexServer);
        CountClientsTCP++;
        record = ListKavixClient.AddNew(Client);
        if (record != nullptr)
            record->AnswerTimeOutSeg = SESSION_TimeOutSeg;
        ended = SessionEnded;
        endedContext = SessionEndedContext;
    }
    Notify();
    if (record == nullptr)
        return;
    int lastResult = -1;
    const int passes = RunPasses(Trace, Server, Client, record, &lastResult);
    if (ended != nullptr)
        ended(endedContext, record, passes, lastResult);
    {
        TZeltoMutex::Guard guard(mutexServer);
        ListKavixClient.Delete(record);
    }
    WakeStopWaits();
    Notify();
}

// A pass that fails is followed by another after a pause, up to SESSION_MaxPasses failed passes.
// The loop also ends when the device goes away or the server stops.
int TZeltoKavixServer::RunPasses(TZeltoTrace& Trace, TZeltoConexIPServer* Server, TZeltoConexIP* Client,
                                 TZeltoKavixClient* Record, int* LastResult) {
    int passes = 0;
    // A stop that drains lets the pass in progress finish, and starts no other.
    while (Client->IsConnected() && Server->ServerRunning && stopping == 0) {
        const int pass =
            KavixServerExternProcess != nullptr ? KavixServerExternProcess(ProcessContext, Record) : 0;
        *LastResult = pass;
        ++passes;
        if (pass == 0) {
            ZELTO_LOG(Trace, DBG_WARN, "KavixServerExternProcess retornou erro, encerrando cliente\n");
            break;
        }
        ZELTO_LOG(Trace, DBG_WARN, "Passagem [%d] do cliente [%s] falhou, resultado=[%d]\n", passes,
                  Record->PeerAddress.c_str(), pass);
        // A command that timed out has closed the connection: no pass is left to make.
        if (!Client->IsConnected())
            break;
        if (passes >= SESSION_MaxPasses) {
            ZELTO_LOG(Trace, DBG_ERROR, "Cliente [%s] encerrado apos [%d] passagens com falha\n",
                      Record->PeerAddress.c_str(), passes);
            break;
        }
        if (!PauseUnlessStopped(SESSION_RetryMs))
            break;
        if (const uint32_t dropped = Record->DiscardAhead(); dropped > 0)
            ZELTO_LOG(Trace, DBG_WARN,
                      "Descartados [%u] bytes fora de ordem do cliente [%s] antes da passagem [%d]\n",
                      dropped, Record->PeerAddress.c_str(), passes + 1);
    }
    return passes;
}
