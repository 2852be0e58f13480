// The network front of the production server: a UDP discovery service that tells devices where the
// server is, and a TCP server that keeps a session record for every connected device and hands it
// to the owner's processing function. Settings come from the configuration group "Server".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "TListZeltoKavixClient.h"
#include "TZeltoDateTime.h"
#include "TZeltoMutex.h"

class TZeltoAppConfig;
class TZeltoConexIP;
class TZeltoConexIPServer;
enum class TZeltoRefusal;
class TZeltoKavixClient;
class TZeltoKavixMetrics;
class TZeltoMemory;
class TZeltoTrace;
struct TZeltoAppConfigSetting;

// Called after every change the window shows, on whatever thread made it.
using TCallNotifyListUpdate = void (*)(void* Context);
// One pass over a connected device: non-zero asks for another pass, 0 ends the session.
using TKavixServerExternProcess = int (*)(void* Context, TZeltoKavixClient* Client);

// A session has ended: called on its thread just before its record is destroyed, with the number of
// passes made and the result of the last one (-1 when none was made).
using TKavixSessionEnded = void (*)(void* Context, TZeltoKavixClient* Client, int Passes, int LastResult);

// The discovery request a device sends, and the answer to anything else.
constexpr const char* KAVIX_DISCOVERY_REQUEST = "GIVEME_SERVERIPV4";
constexpr const char* KAVIX_DISCOVERY_NO_COMMAND = "NO COMMAND";

class TZeltoKavixServer {
  public:
    TZeltoKavixServer();
    // Stops the servers first, so no session outlives its record.
    ~TZeltoKavixServer();
    TZeltoKavixServer(const TZeltoKavixServer&) = delete;
    TZeltoKavixServer& operator=(const TZeltoKavixServer&) = delete;

    // The settings of the group "Server" (group number 3), in order, with their defaults, for the
    // program's configuration module to register.
    static const TZeltoAppConfigSetting* ServerSettings(size_t* Count);
    // Reads the group "Server"; 0 without a configuration module.
    int LoadServerConfig(TZeltoAppConfig* Config);
    // Starts the enabled servers; 0 when already started or a server could not start.
    int CreateServer(TCallNotifyListUpdate SetNotify, void* SetNotifyContext,
                     TKavixServerExternProcess SetProcess, void* SetProcessContext);
    // Stops both servers: when it returns nothing listens, every session has ended and its record is
    // gone, and CreateServer may start again. Sessions still running are cut (their waits end at
    // once). 1 (also when nothing ran). Not from the server's own threads (a notification or a
    // processing function): it waits for them.
    int StopServer();
    // The gentle beginning of a stop: discovery stops and nothing new is accepted, while the sessions
    // running finish the pass they are in (no session starts another). Returns at once.
    void BeginDrain();
    int IsDraining() const { return stopping; }
    // Waits until no session is left, Ms have passed or CutDrain is called; the sessions left.
    uint32_t WaitDrained(int64_t Ms);
    // Ends a WaitDrained at once (from any thread, a signal's handler loop for one).
    void CutDrain();
    uint32_t SessionsLeft();
    // Connections the device server turned away, by reason (TZeltoRefusal), since the start.
    uint64_t Refused(TZeltoRefusal Reason) const;
    uint64_t RefusedTotal() const;
    // Why the last CreateServer failed, in the user's words ("o servidor TCP não abriu o endereço
    // 127.0.0.1:4358: Address already in use"); empty after a successful start.
    const std::string& StartError() const { return startError; }
    // The port the server of SocketType (CONEXIP_UDP or CONEXIP_TCP) listens on while started, the
    // system's choice where its setting was 0; 0 when that server is not running.
    int32_t BoundPort(int SocketType) const;
    // While set, devices are turned away: discovery requests go unanswered and new connections are
    // closed at once (counted in CountRefusedNoRecord). The owner sets it while a device it
    // configured could not be recorded.
    void SetRefuseDevices(bool Refuse) { refuseDevices = Refuse ? 1 : 0; }
    bool RefusesDevices() const { return refuseDevices != 0; }
    // The session-end hook; set before CreateServer.
    void SetSessionEnded(TKavixSessionEnded Hook, void* Context) {
        TZeltoMutex::Guard guard(mutexServer);
        SessionEnded = Hook;
        SessionEndedContext = Context;
    }

    // The processing functions of serverTCP and serverUDP; Param is the device server.
    static int tcpServerProcessClient(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param);
    static int udpServerProcessClient(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param);

    // The discovery answer for a datagram of Len bytes: the JSON answer for exactly
    // KAVIX_DISCOVERY_REQUEST (up to a zero byte), else NoCommand; null (no answer at all) for a
    // datagram shorter than NoCommand, so that no sender gets more bytes back than it sent.
    static const TZeltoMemory* DiscoveryAnswerFor(const uint8_t* Datagram, uint32_t Len,
                                                  const TZeltoMemory& Answer, const TZeltoMemory& NoCommand);
    // The JSON answer text for these settings.
    int BuildDiscoveryAnswer(TZeltoMemory* Answer);

    char HostIP[20] = {};
    const char* UDP_BIND_Hostname = nullptr;
    const char* TCP_BIND_Hostname = nullptr;
    int32_t UDP_BIND_Port = 0;
    int32_t TCP_BIND_Port = 0;
    int32_t UDP_BIND_Enabled = 0;
    int32_t TCP_BIND_Enabled = 0;
    uint64_t CountClientsTCP = 0;
    uint64_t CountCommandsUDP = 0;
    // Datagrams too short for an answer, dropped (counted in CountCommandsUDP too).
    uint64_t CountDroppedUDP = 0;
    // Devices turned away because they could not be recorded, since the last start.
    uint64_t CountRefusedNoRecord = 0;
    TZeltoDateTime StartDateTime;
    const char* UDP_REDIRECT_Hostname = nullptr;
    int32_t UDP_REDIRECT_Port = 0;
    TCallNotifyListUpdate CallNotifyListUpdate = nullptr;
    void* NotifyContext = nullptr;
    TZeltoMutex mutexServer;
    TListZeltoKavixClient ListKavixClient;
    int32_t IsConnected = 0;
    std::unique_ptr<TZeltoConexIPServer> serverTCP;
    std::unique_ptr<TZeltoConexIPServer> serverUDP;
    TKavixServerExternProcess KavixServerExternProcess = nullptr;
    void* ProcessContext = nullptr;
    TKavixSessionEnded SessionEnded = nullptr;
    void* SessionEndedContext = nullptr;
    // Where the figures for the factory's monitoring go (group "Server"); empty: nowhere.
    std::string METRICS_TextFile;
    // Counts what the servers see when set (the owner's figures); null: nothing is counted.
    TZeltoKavixMetrics* Metrics = nullptr;

    // Session settings (group "Server"): how long a command waits for its answer, the pause before
    // another pass over a device whose pass failed, and how many failed passes end its session.
    int32_t SESSION_TimeOutSeg = 30;
    int32_t SESSION_RetryMs = 1000;
    int32_t SESSION_MaxPasses = 3;
    // How many devices are served at once (more are turned away at once), and how long a stop lets the
    // sessions running finish their pass before it cuts them.
    int32_t SESSION_MaxClients = 1000;
    int32_t SESSION_DrainSeg = 10;
    // 1: no device is configured unless its session can be recorded; 0: provisioning goes on
    // without the provisioning record.
    int32_t AUDIT_Required = 1;

  private:
    using TServeBody = void (TZeltoKavixServer::*)(TZeltoTrace&, TZeltoConexIPServer*, TZeltoConexIP*);
    static int Serve(const char* Name, TServeBody Body, TZeltoConexIPServer* Server, TZeltoConexIP* Client,
                     void* Param);
    void Notify();
    int StartOne(TZeltoTrace& Trace, TZeltoConexIPServer& Server, int SocketType, int32_t Enabled,
                 const char* Host, int32_t Port);
    void ServeDiscovery(TZeltoTrace& Trace, TZeltoConexIPServer* Server, TZeltoConexIP* Client);
    void RunSession(TZeltoTrace& Trace, TZeltoConexIPServer* Server, TZeltoConexIP* Client);
    // The passes over one device; returns how many were made and, in LastResult, the last one's result.
    int RunPasses(TZeltoTrace& Trace, TZeltoConexIPServer* Server, TZeltoConexIP* Client,
                  TZeltoKavixClient* Record, int* LastResult);
    // Waits Ms or until a stop; false when stopped.
    bool PauseUnlessStopped(int32_t Ms);
    // Wakes the waits on stopWake after a change they look at.
    void WakeStopWaits();

    std::atomic<int> stopping{0};
    // Set by CutDrain, cleared by the next drain.
    int drainCut = 0;
    std::atomic<int> refuseDevices{0};
    std::mutex stopMutex;
    // Wakes the retry pauses on a stop, and WaitDrained when a session ends or the drain is cut.
    std::condition_variable stopWake;
    std::string startError;
};
