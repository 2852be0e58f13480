/*
 * Runs HTTP requests on Linux through libcurl, each inside a TCurlRequest whose easy handle,
 * header list and registration are released on every way out. Each request registers a TTransfer
 * in one process-wide registry and opens and closes its sockets through that registry. This lets
 * AbortTransfers, called from any thread, mark every transfer aborted and shut its sockets down,
 * so blocked I/O returns and the progress callback ends the transfer. WriteSink gathers the answer
 * up to MaxAnswerBytes, and the answer is then ended with a zero byte. libcurl's global state is
 * set up once and torn down only while no request is registered.
 */
#include "../TZeltoConexHTTPPlatform.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TZeltoLogText.h"
#include "TZeltoMemory.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

constexpr const char* kDumpFolder = "/LogDesenv";
constexpr const char* kDumpName = "/ConexCurl_dataRecv.html";

// One running request: its sockets can be shut down from another thread to cut it.
struct TTransfer {
    // Set by AbortAll and read by Progress and by Open. A transfer cut before it connects is
    // therefore refused any socket at all.
    std::atomic<bool> aborted{false};
};

// The process's running requests and the sockets each has open.
class TTransferRegistry {
  public:
    void Add(TTransfer* transfer) {
        std::lock_guard<std::mutex> lock(mutex);
        transfers.push_back(transfer);
    }
    void Remove(TTransfer* transfer) {
        std::lock_guard<std::mutex> lock(mutex);
        // This removes every entry equal to the pointer; each request's constructor adds its
        // transfer exactly once.
        std::erase(transfers, transfer);
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(transfers.size());
    }
    // The descriptor is created and recorded under the same lock that AbortAll takes. A socket can
    // therefore never appear after an abort and escape its shutdown. SOCK_CLOEXEC keeps it out of
    // any child process.
    curl_socket_t Open(TTransfer* transfer, int family, int type, int protocol) {
        std::lock_guard<std::mutex> lock(mutex);
        if (transfer->aborted)
            return CURL_SOCKET_BAD;
        const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
        if (fd >= 0)
            sockets[fd] = transfer;
        return fd >= 0 ? fd : CURL_SOCKET_BAD;
    }
    // Under the lock, so an abort never shuts down a descriptor number already given to another file.
    int Close(curl_socket_t fd) {
        std::lock_guard<std::mutex> lock(mutex);
        sockets.erase(fd);
        return close(fd);
    }
    // The sockets are shut down, not closed: the descriptors stay libcurl's to close through
    // CloseSocket, while any read or write blocked on them returns at once.
    void AbortAll() {
        std::lock_guard<std::mutex> lock(mutex);
        for (TTransfer* transfer : transfers)
            transfer->aborted = true;
        for (const auto& [fd, owner] : sockets)
            shutdown(fd, SHUT_RDWR);
    }

  private:
    std::mutex mutex;
    std::vector<TTransfer*> transfers;
    std::unordered_map<int, TTransfer*> sockets;
};

// Every request and every abort goes through this one instance.
TTransferRegistry& Registry() {
    // Never destroyed: a request of a thread still running at exit may reach it.
    static auto* registry = new TTransferRegistry;
    return *registry;
}

std::mutex gGlobalMutex;
// Tells whether the last curl_global_init succeeded. It is read and written only under
// gGlobalMutex.
bool gGlobalReady = false;
// Holds the libcurl info type of the last trace call, or -1 before any. web_traceFunc prints a
// section title only when the type changes, and this value is shared by the requests of every
// thread.
std::atomic<int> gPreviousTraceType{-1};

// Text and header lines from libcurl (the peer's among them), one log line each, escaped; the line
// ends are the log's own.
void LogLines(const char* Name, const char* Lead, std::string_view Text) {
    // For example, "a\r\nb" logs "a" and then "b". A last piece without a newline is still logged,
    // because find gives npos and substr then takes the rest.
    while (!Text.empty()) {
        const size_t end = Text.find('\n');
        std::string_view line = Text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        showDEBUG(DBG_INFO_HTTP, __FILE__, Name, __LINE__, "%s%s\n", Lead,
                  TZeltoLogText(line.data(), line.size()).c_str());
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
    }
}

// Where the answer goes while libcurl receives it.
struct TSink {
    TZeltoMemory* memory;
    void* hookParam;
    TZeltoHTTPRecvHook hook;
    bool tooLarge = false;
};

size_t WriteSink(char* data, size_t size, size_t count, void* userp) {
    auto* sink = static_cast<TSink*>(userp);
    const size_t len = size * count;
    // Without a buffer the answer is dropped (libcurl would print it on the standard output).
    if (sink->memory == nullptr || (sink->hook != nullptr && sink->hook(sink->hookParam, data, len) == 0))
        return len;
    // The check comes before Add, so the buffer never grows past MaxAnswerBytes. A chunk that
    // would cross the limit is dropped whole, and returning less than len makes libcurl fail the
    // transfer.
    if (sink->memory->LenFileData + len > TZeltoConexHTTPPlatform::MaxAnswerBytes) {
        sink->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    sink->memory->Add(data, static_cast<uint32_t>(len));
    return len;
}

curl_socket_t OpenSocket(void* clientp, curlsocktype, curl_sockaddr* address) {
    return Registry().Open(static_cast<TTransfer*>(clientp), address->family, address->socktype,
                           address->protocol);
}

int CloseSocket(void*, curl_socket_t fd) {
    return Registry().Close(fd);
}

// A nonzero return makes libcurl stop the transfer with CURLE_ABORTED_BY_CALLBACK. libcurl calls
// this during the transfer even while no data arrives, so an abort is noticed while the request
// waits.
int Progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TTransfer*>(clientp)->aborted ? 1 : 0;
}

// One request's easy handle, header list and registration, released in every outcome.
class TCurlRequest {
  public:
    // The transfer is registered even when curl_easy_init fails, so the destructor's Remove always
    // has a match. While any request is registered, GlobalCleanup does nothing.
    TCurlRequest() : handle(curl_easy_init()) { Registry().Add(&transfer); }
    ~TCurlRequest() {
        if (handle != nullptr)
            curl_easy_cleanup(handle);
        // headers stays null when no line was added, and freeing a null list does nothing.
        curl_slist_free_all(headers);
        Registry().Remove(&transfer);
    }
    TCurlRequest(const TCurlRequest&) = delete;
    TCurlRequest& operator=(const TCurlRequest&) = delete;

    template <typename Value>
    void Set(CURLoption option, Value value) {
        curl_easy_setopt(handle, option, value);
    }
    void AddHeader(const char* line) { headers = curl_slist_append(headers, line); }
    // libcurl keeps only the pointer to the list, so the list must outlive Perform. The destructor
    // frees it.
    void UseHeaders() { Set(CURLOPT_HTTPHEADER, headers); }
    void UseTransferHooks() {
        Set(CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
        Set(CURLOPT_OPENSOCKETDATA, &transfer);
        Set(CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
        Set(CURLOPT_XFERINFOFUNCTION, &Progress);
        Set(CURLOPT_XFERINFODATA, &transfer);
        // Without NOPROGRESS set to 0, libcurl never calls Progress and an abort could not end a
        // stalled transfer.
        Set(CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode Perform() { return curl_easy_perform(handle); }

    CURL* handle;

  private:
    curl_slist* headers = nullptr;
    TTransfer transfer;
};

int TraceCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* userp) {
    return TZeltoConexHTTPPlatform::web_traceFunc(handle, static_cast<int>(type), data, size, userp);
}

// With or without a CA file of its own, the peer and its name are checked. 0 when the CA file
// named is not there (nothing is sent then).
int ApplyPeer(TZeltoTrace& trace, TCurlRequest& request, const char* caFile) {
    // Without a CA file of its own, libcurl's default CA store is used; the checks below apply
    // either way.
    if (caFile != nullptr) {
        if (ZTRP.FileExists(caFile) == 0) {
            ZELTO_LOG(trace, DBG_ERROR,
                      "Não foi possivel encontrar a CA para verificar o Peer, FileName_CAPeer=[%s]\n",
                      caFile);
            return 0;
        }
        request.Set(CURLOPT_CAINFO, caFile);
    }
    request.Set(CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl require that the certificate's name match the URL's host.
    request.Set(CURLOPT_SSL_VERIFYHOST, 2L);
    return 1;
}

// libcurl's own trace goes to the debug log when the log takes the HTTP level.
void ApplyTrace(TCurlRequest& request) {
    // The debug callback is installed only with verbose on, so nothing is traced when the log does
    // not take the HTTP level.
    if (g_Debug != nullptr && g_Debug->CheckLvl(DBG_INFO_HTTP) != 0) {
        request.Set(CURLOPT_DEBUGFUNCTION, &TraceCallback);
        request.Set(CURLOPT_VERBOSE, 1L);
    } else {
        request.Set(CURLOPT_VERBOSE, 0L);
    }
}

// The body (a text, posted) and the header lines.
void ApplyBody(TZeltoTrace& trace, TCurlRequest& request, uint8_t isPost, TZeltoMemory* body,
               TZeltoMemory* header) {
    if (body != nullptr && body->LenFileData > 0) {
        if (isPost != 0) {
            // libcurl keeps this pointer rather than a copy and measures the body with strlen. The
            // body must therefore stay alive until Perform returns, and it ends at its first zero
            // byte.
            request.Set(CURLOPT_POSTFIELDS, body->GetText());
        } else {
            ZELTO_LOG(trace, DBG_ERROR, "IMPLEMENTAR AQUI A PASSAGEM DE PARAMETROS NA URL\n");
        }
    }
    if (header != nullptr && header->LenFileData > 0)
        request.AddHeader(header->GetText());
    // This line is appended after the caller's header line, so every request states a JSON body.
    request.AddHeader("Content-Type: application/json");
    request.UseHeaders();
}

// The development dump of the last answer, only where that folder was made.
void DumpAnswer(TZeltoMemory& answer) {
    TZeltoMemory dump;
    ZTRP.myAPP_DataHome(&dump);
    dump.Add(kDumpFolder);
    // The dump happens only where the folder already exists; it is never created here.
    if (ZTRP.DirectoryExists(dump.GetText()) == 0)
        return;
    dump.Add(kDumpName);
    answer.SaveToFile(dump.GetText());
}

}  // namespace

int TZeltoConexHTTPPlatform::GlobalInit() {
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    // After a success, later calls do nothing. After a failure, the next call tries again.
    if (gGlobalReady)
        return CURLE_OK;
    const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
    gGlobalReady = code == CURLE_OK;
    return code;
}

void TZeltoConexHTTPPlatform::GlobalCleanup() {
    std::lock_guard<std::mutex> lock(gGlobalMutex);
    // A request still running keeps the global state it is using.
    if (!gGlobalReady || Registry().Count() != 0)
        return;
    curl_global_cleanup();
    gGlobalReady = false;
}

void TZeltoConexHTTPPlatform::AbortTransfers() {
    Registry().AbortAll();
}

int TZeltoConexHTTPPlatform::ActiveTransfers() {
    return Registry().Count();
}

TZeltoConexHTTPPlatform::TZeltoConexHTTPPlatform() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexHTTPPlatform::TZeltoConexHTTPPlatform", "<%s>\n");
    trace.Run([&] {
        // Each instance calls GlobalInit, but only the first successful call does the work.
        LastResult = GlobalInit();
        if (LastResult != CURLE_OK)
            ZELTO_LOG(trace, DBG_ERROR, "Erro curl_global_init, resultCurl=[%d][%s]", LastResult,
                      curl_easy_strerror(static_cast<CURLcode>(LastResult)));
    });
    trace.Leave();
}

TZeltoConexHTTPPlatform::~TZeltoConexHTTPPlatform() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexHTTPPlatform::~TZeltoConexHTTPPlatform", "<%s>\n");
    trace.Leave();
}

int TZeltoConexHTTPPlatform::Request_Platform(uint8_t IsPost, const char* URL, TZeltoMemory* dataSend,
                                              TZeltoMemory* dataRecv, TZeltoMemory* Header,
                                              const char* FileName_CAPeer) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexHTTPPlatform::Request_Platform", "<%s URL=[%s]>\n",
                URL != nullptr ? URL : "NULL");
    int result = 0;
    trace.Run([&] {
        const char* url = URL != nullptr ? URL : "";
        // The request is built inside the Run, so every return from the lambda destroys it and
        // unregisters its transfer.
        TCurlRequest request;
        if (request.handle == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Erro curl_easy_init, resultCurl=[%d][%s] URL=[%s]\n", LastResult,
                      curl_easy_strerror(static_cast<CURLcode>(LastResult)), url);
            return;
        }
        if (!ApplyPeer(trace, request, FileName_CAPeer))
            return;
        ApplyTrace(request);
        ApplyBody(trace, request, IsPost, dataSend, Header);
        TSink sink{dataRecv, RecvHookParam, RecvHook};
        // The buffer is cleared before the transfer, so after a failure dataRecv holds only what
        // arrived before it.
        if (dataRecv != nullptr)
            dataRecv->Clear();
        request.Set(CURLOPT_WRITEFUNCTION, &WriteSink);
        request.Set(CURLOPT_WRITEDATA, &sink);
        // Both limits are in milliseconds. The connect limit covers name look-up and connection,
        // and the total limit covers the whole request.
        request.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
        request.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(TotalTimeoutMs));
        // Several threads may make requests: no signals for name look-up limits.
        request.Set(CURLOPT_NOSIGNAL, 1L);
        request.Set(CURLOPT_URL, url);
        request.Set(CURLOPT_USERAGENT, "Zelto");
        request.UseTransferHooks();

        // A cut by AbortTransfers ends here as an error code. It is logged below, and the request
        // returns 0.
        LastResult = request.Perform();
        // An oversized answer also surfaces as a write error from Perform. This line only adds the
        // reason to the log.
        if (sink.tooLarge)
            ZELTO_LOG(trace, DBG_ERROR, "Resposta maior que o limite de %u bytes, URL=[%s]\n", MaxAnswerBytes,
                      url);
        if (LastResult != CURLE_OK) {
            ZELTO_LOG(trace, DBG_ERROR, "Erro curl_easy_perform, resultCurl=[%d][%s] URL=[%s]\n", LastResult,
                      curl_easy_strerror(static_cast<CURLcode>(LastResult)), url);
            return;
        }
        result = 1;
        if (dataRecv != nullptr) {
            // A zero byte is appended after the received bytes so that the answer can be read as a
            // terminated text.
            dataRecv->Add(static_cast<uint8_t>(0));
            DumpAnswer(*dataRecv);
        }
    });
    return trace.Leave(result);
}

int TZeltoConexHTTPPlatform::web_traceFunc(void* Handle, int Type, char* Data, size_t Size, void* UserPtr) {
    (void)Handle;
    (void)UserPtr;
    static constexpr const char* kName = "TZeltoConexHTTPPlatform::web_traceFunc";
    static constexpr const char* kTitles[] = {nullptr, "<= Recv header:\n", "=> Send header\n",
                                              "<= Recv data\n", "=> Send data\n"};
    // Reading the old type and storing the new one happen in one step.
    const int previous = gPreviousTraceType.exchange(Type);
    // What the peer sent reaches the log escaped.
    const bool text = Data != nullptr && Type >= CURLINFO_TEXT && Type <= CURLINFO_DATA_OUT;
    const std::string_view piece = text ? std::string_view(Data, Size) : std::string_view();
    if (Type == CURLINFO_TEXT) {
        LogLines(kName, "CURLINFO_TEXT: ", piece);
    } else if (Type >= CURLINFO_HEADER_IN && Type <= CURLINFO_DATA_OUT) {
        if (Type != previous)
            showDEBUG(DBG_INFO_HTTP, __FILE__, kName, __LINE__, "%s", kTitles[Type]);
        if (Type == CURLINFO_HEADER_IN || Type == CURLINFO_HEADER_OUT) {
            LogLines(kName, "", piece);
        } else {
            showDEBUG(DBG_INFO_HTTP, __FILE__, kName, __LINE__, "%s\n",
                      TZeltoLogText(piece.data(), piece.size()).c_str());
        }
    } else if (Type == CURLINFO_SSL_DATA_OUT) {
        showDEBUG_HEX(DBG_INFO_HTTP, __FILE__, kName, __LINE__, "Send SSL data", Data,
                      static_cast<int>(Size));
    }
    // libcurl requires a debug callback to return 0.
    return 0;
}
