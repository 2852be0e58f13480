#include "TZeltoConexIPServer.h"

#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TZeltoTrace.h"

namespace {

// After a failing accept that is not a stop (no descriptors left, for one), or a client thread that
// could not start, the next try would fail at once again: the loop pauses this long, or until the stop.
constexpr int kAcceptRetryMs = 100;
// Refusals come in floods: the log tells them at most this often, with the count so far.
constexpr uint64_t kRefusalLogMs = 60000;

const char* RefusalName(TZeltoRefusal Reason) {
    switch (Reason) {
        case TZeltoRefusal::MaxClients:
            return "limite de clientes atingido";
        case TZeltoRefusal::NoDescriptors:
            return "sem descritores de arquivo";
        case TZeltoRefusal::NoThread:
            return "sem threads";
    }
    return "";
}

}  // namespace

TZeltoConexIPServer::TZeltoConexIPServer() = default;

TZeltoConexIPServer::~TZeltoConexIPServer() {
    // The client threads hold this server: none may outlive it.
    StopServer();
}

int TZeltoConexIPServer::StartServer(int SocketType, int UseBroadcast, const char* HostName, int Port,
                                     TZeltoDSProcessClient SetDSProcessClient, void* SetParamProcessClient) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoConexIPServer::StartServer",
                "<%s SocketType=[%d] UseBroadcast=[%d] HostName=[%s] Port=[%d] DSProcessClient=[%p]>\n",
                SocketType, UseBroadcast, HostName != nullptr ? HostName : "NULL", Port,
                reinterpret_cast<void*>(SetDSProcessClient));
    int result = 0;
    trace.Run([&] {
        std::lock_guard<std::mutex> guard(startStop);
        if (ServerRunning != 0)
            return;
        DSProcessClient = SetDSProcessClient;
        ParamProcessClient = SetParamProcessClient;
        result = Start(trace, SocketType, UseBroadcast, HostName, Port);
    });
    return trace.Leave(result);
}

int TZeltoConexIPServer::StartServer(int SocketType, int UseBroadcast, const char* HostName, int Port) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoConexIPServer::StartServer",
                "<%s SocketType=[%d] UseBroadcast=[%d] HostName=[%s] Port=[%d]>\n", SocketType, UseBroadcast,
                HostName != nullptr ? HostName : "NULL", Port);
    int result = 0;
    trace.Run([&] {
        std::lock_guard<std::mutex> guard(startStop);
        result = Start(trace, SocketType, UseBroadcast, HostName, Port);
    });
    return trace.Leave(result);
}

int TZeltoConexIPServer::Start(TZeltoTrace& Trace, int SocketType, int UseBroadcast, const char* HostName,
                               int Port) {
    if (ServerRunning != 0)
        return 0;
    if (stopEvent.Handle() < 0 || acceptStop.Handle() < 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao criar o evento de parada do servidor\n");
        return 0;
    }
    stopEvent.Reset();
    acceptStop.Reset();
    conexListen.stopHandle = acceptStop.Handle();
    for (auto& count : refused)
        count = 0;
    refusalLoggedMs = 0;
    if (conexListen.Bind(SocketType, HostName, Port, UseBroadcast) != 1)
        return 0;
    // Set before the thread exists instead of waiting for the thread to set it: a stop that comes
    // first is then never undone by the thread.
    ServerRunning = 1;
    accepting = 1;
    if (threadWait.Start(FuncWaitClientConex, this) != 1) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao iniciar a thread de espera de clientes\n");
        ServerRunning = 0;
        accepting = 0;
        conexListen.Disconnect();
        return 0;
    }
    return 1;
}

int TZeltoConexIPServer::StopServer() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexIPServer::StopServer", "<%s ServerRunning=[%d]>\n",
                static_cast<int>(ServerRunning));
    int result = 0;
    trace.Run([&] {
        std::lock_guard<std::mutex> guard(startStop);
        result = ServerRunning.exchange(0);
        accepting = 0;
        stopEvent.Signal();
        acceptStop.Signal();
        threadWait.Stop();
        ReleaseClients(true);
        conexListen.Disconnect();
        conexListen.ThreadRunning = 0;
    });
    return trace.Leave(result);
}

int TZeltoConexIPServer::StopAccepting() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexIPServer::StopAccepting", "<%s accepting=[%d]>\n",
                static_cast<int>(accepting));
    int result = 0;
    trace.Run([&] {
        std::lock_guard<std::mutex> guard(startStop);
        result = accepting.exchange(0);
        acceptStop.Signal();
        threadWait.Stop();
        // The UDP client shares the bound socket through a descriptor of its own: it keeps serving.
        conexListen.Disconnect();
        conexListen.ThreadRunning = 0;
    });
    return trace.Leave(result);
}

uint64_t TZeltoConexIPServer::RefusedTotal() const {
    uint64_t total = 0;
    for (const auto& count : refused)
        total += count;
    return total;
}

void TZeltoConexIPServer::Refuse(TZeltoTrace& Trace, TZeltoRefusal Reason, uint64_t Count) {
    refused[static_cast<int>(Reason)] += Count;
    const uint64_t now = TZeltoStopwatch::GetTickCount();
    uint64_t last = refusalLoggedMs;
    if (last != 0 && now - last < kRefusalLogMs)
        return;
    if (!refusalLoggedMs.compare_exchange_strong(last, now))
        return;
    ZELTO_LOG(Trace, DBG_ERROR, "Conexões recusadas (%s): [%llu]; ao todo: [%llu]\n", RefusalName(Reason),
              static_cast<unsigned long long>(Refused(Reason)),
              static_cast<unsigned long long>(RefusedTotal()));
}

void TZeltoConexIPServer::AcceptFailed(TZeltoTrace& Trace, uint64_t TurnedAwayBefore) {
    const uint64_t shed = conexListen.TurnedAway - TurnedAwayBefore;
    if (shed > 0) {
        // The system made room for one more by the reserve descriptor: go on at once.
        Refuse(Trace, TZeltoRefusal::NoDescriptors, shed);
        return;
    }
    ZELTO_LOG(Trace, DBG_ERROR,
              "Erro durante a execução do WaitNewClient (aguarda com listen clientes e aceita eles)\n");
    ZTRP.WaitHandle(acceptStop.Handle(), -1, -1, 0, kAcceptRetryMs);
}

void TZeltoConexIPServer::FuncWaitClientConex(void* Param) {
    auto* server = static_cast<TZeltoConexIPServer*>(Param);
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexIPServer::FuncWaitClientConex", "<%s server=[%p]>\n", Param);
    trace.Run([&] { server->WaitClients(trace); });
    trace.Leave();
}

void TZeltoConexIPServer::WaitClients(TZeltoTrace& Trace) {
    conexListen.ThreadRunning = 1;
    const int stop = acceptStop.Handle();
    while (ServerRunning != 0 && accepting != 0) {
        ReleaseClients(false);
        // The one UDP client serves every datagram: nothing more to hand out until the stop.
        if (conexListen.SocketType == CONEXIP_UDP && ListClients.Count > 0) {
            ZTRP.WaitHandle(stop, -1, -1, -1, -1);
            continue;
        }
        TZeltoConexIP* client = nullptr;
        const uint64_t turnedAway = conexListen.TurnedAway;
        if (conexListen.WaitNewClient(1, &client) != 1) {
            if (ServerRunning == 0 || accepting == 0)
                break;
            AcceptFailed(Trace, turnedAway);
            continue;
        }
        if (MaxClients > 0 && conexListen.SocketType == CONEXIP_TCP) {
            ReleaseClients(false);
            if (ListClients.Count >= MaxClients) {
                Refuse(Trace, TZeltoRefusal::MaxClients);
                delete client;
                continue;
            }
        }
        if (StartClient(Trace, client) != 1) {
            Refuse(Trace, TZeltoRefusal::NoThread);
            ZTRP.WaitHandle(stop, -1, -1, 0, kAcceptRetryMs);
        }
    }
}

int TZeltoConexIPServer::StartClient(TZeltoTrace& Trace, TZeltoConexIP* Client) {
    Client->ServerOwner = this;
    // The clients' waits end on the server's stop, not on the end of accepting.
    Client->stopHandle = stopEvent.Handle();
    // Counted as running before its thread exists, and listed before it, so that the release of
    // finished clients never takes one whose thread has yet to begin, and a UDP client is counted for
    // as long as its thread can run.
    Client->ThreadRunning = 1;
    ListClients.Add(Client);
    if (Client->threadConex.Start(FunClientProcess, Client) != 1) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao iniciar a thread do cliente\n");
        ListClients.Delete(static_cast<void*>(Client));
        delete Client;
        return 0;
    }
    return 1;
}

void TZeltoConexIPServer::FunClientProcess(void* Param) {
    auto* client = static_cast<TZeltoConexIP*>(Param);
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "FunClientProcess", "<%s client=[%p]>\n", Param);
    if (client == nullptr || client->ServerOwner == nullptr) {
        trace.Leave();
        return;
    }
    client->ThreadRunning = 1;
    TZeltoConexIPServer* server = client->ServerOwner;
    trace.Run([&] {
        if (server->DSProcessClient != nullptr)
            server->DSProcessClient(server, client, server->ParamProcessClient);
    });
    client->Disconnect();
    client->ThreadRunning = 0;
    trace.Leave();
}

void TZeltoConexIPServer::ReleaseClients(bool All) {
    // The UDP client stays while the server runs, so that the accept loop never hands out another.
    if (!All && conexListen.SocketType == CONEXIP_UDP)
        return;
    for (uint32_t i = ListClients.Count; i-- > 0;) {
        auto* client = static_cast<TZeltoConexIP*>(ListClients.GetItem(i));
        if (client == nullptr || (!All && client->ThreadRunning != 0))
            continue;
        client->threadConex.Stop();
        ListClients.Delete(i);
        delete client;
    }
}
