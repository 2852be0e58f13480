#include "TZeltoConexIPServer.h"

#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// After a failing accept that is not a stop (no descriptors left, for one), or a client thread that
// could not start, the next try would fail at once again: the loop pauses this long, or until the stop.
constexpr int kAcceptRetryMs = 100;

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
    if (stopEvent.Handle() < 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao criar o evento de parada do servidor\n");
        return 0;
    }
    stopEvent.Reset();
    conexListen.stopHandle = stopEvent.Handle();
    if (conexListen.Bind(SocketType, HostName, Port, UseBroadcast) != 1)
        return 0;
    // Set before the thread exists instead of waiting for the thread to set it: a stop that comes
    // first is then never undone by the thread.
    ServerRunning = 1;
    if (threadWait.Start(FuncWaitClientConex, this) != 1) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao iniciar a thread de espera de clientes\n");
        ServerRunning = 0;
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
        stopEvent.Signal();
        threadWait.Stop();
        ReleaseClients(true);
        conexListen.Disconnect();
        conexListen.ThreadRunning = 0;
    });
    return trace.Leave(result);
}

void TZeltoConexIPServer::FuncWaitClientConex(void* Param) {
    auto* server = static_cast<TZeltoConexIPServer*>(Param);
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexIPServer::FuncWaitClientConex", "<%s server=[%p]>\n", Param);
    trace.Run([&] { server->WaitClients(trace); });
    trace.Leave();
}

void TZeltoConexIPServer::WaitClients(TZeltoTrace& Trace) {
    conexListen.ThreadRunning = 1;
    const int stop = stopEvent.Handle();
    while (ServerRunning != 0) {
        ReleaseClients(false);
        // The one UDP client serves every datagram: nothing more to hand out until the stop.
        if (conexListen.SocketType == CONEXIP_UDP && ListClients.Count > 0) {
            ZTRP.WaitHandle(stop, -1, -1, -1, -1);
            continue;
        }
        TZeltoConexIP* client = nullptr;
        if (conexListen.WaitNewClient(1, &client) != 1) {
            if (ServerRunning == 0)
                break;
            ZELTO_LOG(
                Trace, DBG_ERROR,
                "Erro durante a execução do WaitNewClient (aguarda com listen clientes e aceita eles)\n");
            ZTRP.WaitHandle(stop, -1, -1, 0, kAcceptRetryMs);
            continue;
        }
        if (StartClient(Trace, client) != 1)
            ZTRP.WaitHandle(stop, -1, -1, 0, kAcceptRetryMs);
    }
    conexListen.Disconnect();
    conexListen.ThreadRunning = 0;
}

int TZeltoConexIPServer::StartClient(TZeltoTrace& Trace, TZeltoConexIP* Client) {
    Client->ServerOwner = this;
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
