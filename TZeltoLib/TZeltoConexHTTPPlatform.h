// The HTTP client's libcurl side: one request per call, each on an easy handle of its own.
//
// libcurl's global state is set up once per process (GlobalInit, by start-up before any thread, or
// by the first client made) and released once at shutdown (GlobalCleanup), never per request.
// Every request has a connection limit and a total limit, and an answer past MaxAnswerBytes ends it.
#pragma once

#include <cstddef>
#include <cstdint>

class TZeltoMemory;

// Called with each received piece before it is stored; an answer of 0 drops that piece.
using TZeltoHTTPRecvHook = int (*)(void* Param, const void* Data, size_t Len);

class TZeltoConexHTTPPlatform {
  public:
    TZeltoConexHTTPPlatform();
    ~TZeltoConexHTTPPlatform();
    TZeltoConexHTTPPlatform(const TZeltoConexHTTPPlatform&) = delete;
    TZeltoConexHTTPPlatform& operator=(const TZeltoConexHTTPPlatform&) = delete;

    // One request. IsPost with bytes in dataSend posts them as a text; dataRecv (when given) gets
    // the answer followed by one zero byte, counted in its length. Without FileName_CAPeer a TLS
    // peer is verified against the system's certificate store. 1 on a completed transfer.
    int Request_Platform(uint8_t IsPost, const char* URL, TZeltoMemory* dataSend, TZeltoMemory* dataRecv,
                         TZeltoMemory* Header, const char* FileName_CAPeer);

    // libcurl's global state for the process; both are safe to call more than once.
    static int GlobalInit();
    static void GlobalCleanup();
    // Cuts every request running now in any thread: their sockets are shut down, so each ends at
    // once with a failure. Requests started later are not affected.
    static void AbortTransfers();
    // Requests running now in the process.
    static int ActiveTransfers();

    // libcurl's debug callback: its trace into the debug log.
    static int web_traceFunc(void* Handle, int Type, char* Data, size_t Size, void* UserPtr);

    static constexpr uint32_t MaxAnswerBytes = 1024 * 1024;

    int32_t LastResult = 0;
    // 0 when the last request never reached its peer (the name did not resolve, the connection was
    // refused), so that the peer surely has none of it; 1 otherwise, failures included.
    int32_t Reached = 0;
    int32_t ConnectTimeoutMs = 5000;
    // The whole request, connection included.
    int32_t TotalTimeoutMs = 15000;
    void* RecvHookParam = nullptr;
    TZeltoHTTPRecvHook RecvHook = nullptr;
};
