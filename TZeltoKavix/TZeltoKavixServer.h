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

#include "TListZeltoKavixClient.h"
#include "TZeltoDateTime.h"
#include "TZeltoMutex.h"

class TZeltoAppConfig;
class TZeltoConexIP;
class TZeltoConexIPServer;
class TZeltoKavixClient;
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
    // gone, and CreateServer may start again. 1 (also when nothing ran). Not from the server's own
    // threads (a notification or a processing function): it waits for them.
    int StopServer();
    // While set, devices are turned away: discovery requests go unanswered and new connections are
    // closed at once (counted in CountRefusedNoRecord). The owner sets it while a device it
    // configured could not be recorded.
    void SetRefuseDevices(bool Refuse) { refuseDevices = Refuse ? 1 : 0; }
    bool RefusesDevices() const { return refuseDevices != 0; }
    // The session-end hook; set before CreateServer.
    void SetSessionEnded(TKavixSessionEnded Hook, void* Context) {
        SessionEnded = Hook;
        SessionEndedContext = Context;
    }

    // The processing functions of serverTCP and serverUDP; Param is the device server.
    static int tcpServerProcessClient(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param);
    static int udpServerProcessClient(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param);

    // The discovery answer for a datagram of Len bytes: the JSON answer for exactly
    // KAVIX_DISCOVERY_REQUEST (up to a zero byte), else KAVIX_DISCOVERY_NO_COMMAND.
    static const TZeltoMemory& DiscoveryAnswerFor(const uint8_t* Datagram, uint32_t Len,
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

    // Session settings (group "Server"): how long a command waits for its answer, the pause before
    // another pass over a device whose pass failed, and how many failed passes end its session.
    int32_t SESSION_TimeOutSeg = 30;
    int32_t SESSION_RetryMs = 1000;
    int32_t SESSION_MaxPasses = 3;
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

    std::atomic<int> stopping{0};
    std::atomic<int> refuseDevices{0};
    std::mutex stopMutex;
    std::condition_variable stopWake;
};
