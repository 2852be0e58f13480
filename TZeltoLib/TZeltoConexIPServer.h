// A server on one bound socket: an accept thread hands every client to a thread of its own, which
// runs the user's processing function with the connection. TCP: one new connection per client.
// UDP: the bound socket itself, handed out once, serves every datagram.
//
// A TCP server turns a client away (closes it at once) when MaxClients clients are already being
// served, when no descriptor is left to accept it with, or when its thread cannot start; each such
// refusal is counted by its reason and logged at most once a minute.
//
// StopAccepting only closes the door: nothing new is accepted while the clients go on. StopServer ends it
// all: it clears ServerRunning, wakes the accept wait and every wait of the clients (accept, WaitHandle, a
// send or receive that would block), joins every thread and releases every client. Processing functions are
// expected to return once ServerRunning is clear or their connection is closed. A stopped server may be
// started again, on the same port too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "TZeltoConexIP.h"
#include "TZeltoList.h"
#include "TZeltoStopEvent.h"
#include "TZeltoThread.h"

class TZeltoConexIPServer;
class TZeltoTrace;

// Why a TCP client was turned away.
enum class TZeltoRefusal { MaxClients, NoDescriptors, NoThread };
constexpr int ZELTO_REFUSAL_REASONS = 3;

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
    // Stops accepting and closes the bound socket; the clients already running go on until
    // StopServer. 1 when the server was accepting.
    int StopAccepting();
    // Clients turned away for Reason since the start.
    uint64_t Refused(TZeltoRefusal Reason) const { return refused[static_cast<int>(Reason)]; }
    uint64_t RefusedTotal() const;

    // The most clients served at once (TCP); 0: no limit. Set before StartServer.
    uint32_t MaxClients = 0;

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
    // After a failing accept: the clients the system could not give a descriptor to are counted.
    void AcceptFailed(TZeltoTrace& Trace, uint64_t TurnedAwayBefore);
    void Refuse(TZeltoTrace& Trace, TZeltoRefusal Reason, uint64_t Count = 1);

    // Wakes every wait of the clients; acceptStop wakes the accept thread's.
    TZeltoStopEvent stopEvent;
    TZeltoStopEvent acceptStop;
    std::atomic<int32_t> accepting{0};
    std::atomic<uint64_t> refused[ZELTO_REFUSAL_REASONS] = {};
    // When the last refusal was logged (monotonic ms), 0 before the first.
    std::atomic<uint64_t> refusalLoggedMs{0};
    // Orders StartServer and StopServer called from different threads.
    std::mutex startStop;
};
