// A server on one bound socket: an accept thread hands every client to a thread of its own, which
// runs the user's processing function with the connection. TCP: one new connection per client.
// UDP: the bound socket itself, handed out once, serves every datagram.
//
// StopServer ends it all: it clears ServerRunning, wakes the accept wait and every wait of the
// clients (accept, WaitHandle, a send or receive that would block), joins every thread and releases
// every client. Processing functions are expected to return once ServerRunning is clear or their
// connection is closed. A stopped server may be started again, on the same port too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "TZeltoConexIP.h"
#include "TZeltoList.h"
#include "TZeltoThread.h"

class TZeltoConexIPServer;
class TZeltoTrace;

// Runs on the client's own thread and returns when done with the client; its result is ignored.
using TZeltoDSProcessClient = int (*)(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param);

class TZeltoConexIPServer {
  public:
    TZeltoConexIPServer();
    // Stops a running server first.
    ~TZeltoConexIPServer();
    TZeltoConexIPServer(const TZeltoConexIPServer&) = delete;
    TZeltoConexIPServer& operator=(const TZeltoConexIPServer&) = delete;

    // Binds HostName:Port and starts the accept thread; clients then run SetDSProcessClient with
    // SetParamProcessClient. 1 when the server runs; 0 when it was already running (nothing stored)
    // or the bind failed.
    int StartServer(int SocketType, int UseBroadcast, const char* HostName, int Port,
                    TZeltoDSProcessClient SetDSProcessClient, void* SetParamProcessClient);
    // The same without storing a function: clients are closed at once.
    int StartServer(int SocketType, int UseBroadcast, const char* HostName, int Port);
    // 1 when a running server was stopped, 0 when none ran. Must not be called from the server's own
    // threads (a processing function): they cannot wait for themselves.
    int StopServer();

    std::atomic<int32_t> ServerRunning{0};
    TZeltoConexIP conexListen;
    TZeltoDSProcessClient DSProcessClient = nullptr;
    void* ParamProcessClient = nullptr;
    // The connections whose threads run (and finished ones not yet released), in accept order.
    TZeltoList ListClients;
    TZeltoThread threadWait;

  private:
    // The accept thread (parameter: the server) and a client's thread (parameter: the connection).
    static void FuncWaitClientConex(void* Param);
    static void FunClientProcess(void* Param);
    int Start(TZeltoTrace& Trace, int SocketType, int UseBroadcast, const char* HostName, int Port);
    void WaitClients(TZeltoTrace& Trace);
    int StartClient(TZeltoTrace& Trace, TZeltoConexIP* Client);
    // Joins and deletes the clients whose threads are done; All: every client, waiting for each.
    void ReleaseClients(bool All);

    TZeltoStopEvent stopEvent;
    // Orders StartServer and StopServer called from different threads.
    std::mutex startStop;
};
