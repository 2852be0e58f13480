// The HTTP client against the loopback receiver and against ports that answer nothing.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "TZeltoConexHTTP.h"
#include "TZeltoJSON.h"
#include "TestLogCapture.h"
#include "TestLoopbackPort.h"
#include "TestZeltoHome.h"
#include "WaitUntil.h"
#include "WebInfoReceiverProcess.h"

namespace {

// Copies exactly LenFileData bytes, so any trailing zero byte the client appended is part of the
// string and the comparisons see it.
std::string Received(const TZeltoMemory& answer) {
    return std::string(reinterpret_cast<const char*>(answer.FileData), answer.LenFileData);
}

}  // namespace

TEST(TZeltoConexHTTP, PostsTextAsJsonAndKeepsAnswerWithOneZeroByte) {
    TestZeltoHome home;
    // The client dumps the received answer into this folder only when it exists, which the file
    // check at the end of the test relies on.
    std::filesystem::create_directories(home / "LogDesenv");
    WebInfoReceiverProcess receiver;
    ASSERT_FALSE(receiver.URL.empty());
    TZeltoConexHTTPPlatform http;
    TZeltoMemory body;
    body.Add("QUJD");
    TZeltoMemory answer;
    ASSERT_EQ(http.Request_Platform(1, receiver.URL.c_str(), &body, &answer, nullptr, nullptr), 1);

    const std::string request = receiver.Part(1, "request");
    // The rfind at position 0 checks that the request begins with this line.
    EXPECT_EQ(request.rfind("POST /request.php HTTP/1.1\n", 0), 0u) << request;
    EXPECT_NE(request.find("Content-Type: application/json\n"), std::string::npos);
    EXPECT_NE(request.find("User-Agent: Zelto\n"), std::string::npos);
    // The posted text is the last four bytes of the recorded request, so nothing follows the body.
    EXPECT_EQ(request.substr(request.size() - 4), "QUJD");

    const std::string expected = R"({"result":"TRUE","result_msg":"Relatorio recebido"})";
    // The answer keeps the JSON followed by exactly one zero byte, and the dumped file holds the
    // same bytes.
    EXPECT_EQ(Received(answer), expected + '\0');
    EXPECT_EQ(FileContent(home / "LogDesenv/ConexCurl_dataRecv.html"), expected + '\0');
}

TEST(TZeltoConexHTTP, FailuresAreLoggedAndReturnZero) {
    TestZeltoHome home;  // no development folder: nothing is dumped
    TestLoopbackPort closed(TestLoopbackPort::Kind::Closed);
    TestLoopbackPort silent(TestLoopbackPort::Kind::Silent);
    // Told to answer one byte past MaxAnswerBytes, so the client's size bound is the thing that
    // stops the transfer.
    WebInfoReceiverProcess huge(
        {"--answer-bytes", std::to_string(TZeltoConexHTTPPlatform::MaxAnswerBytes + 1)});
    struct Case {
        const char* name;
        std::string url;
        const char* caFile;
        // Zero for the CA case, which fails before curl runs; the other cases expect the curl code
        // of their failure.
        int lastResult;
        const char* logLine;
    };
    const Case cases[] = {
        {"missing CA file, before any traffic", closed.URL(), "/nonexistent/ca.pem", 0,
         "Não foi possivel encontrar a CA para verificar o Peer, FileName_CAPeer=[/nonexistent/ca.pem]\n"},
        {"closed port", closed.URL(), nullptr, CURLE_COULDNT_CONNECT,
         "Erro curl_easy_perform, resultCurl=[7]["},
        {"service that never answers", silent.URL(), nullptr, CURLE_OPERATION_TIMEDOUT,
         "Erro curl_easy_perform, resultCurl=[28]["},
        {"answer past the bound", huge.URL, nullptr, CURLE_WRITE_ERROR,
         "Resposta maior que o limite de 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        TZeltoConexHTTPPlatform http;
        // A 500 ms total limit keeps the silent-port case short and makes it end with
        // CURLE_OPERATION_TIMEDOUT.
        http.TotalTimeoutMs = 500;
        TZeltoMemory body;
        body.Add("QUJD");
        TZeltoMemory answer;
        EXPECT_EQ(http.Request_Platform(1, c.url.c_str(), &body, &answer, nullptr, c.caFile), 0);
        EXPECT_EQ(http.LastResult, c.lastResult);
        EXPECT_TRUE(log.Contains(c.logLine)) << log.Text();
        // Even when a transfer is cut at the bound, the kept answer never grows past
        // MaxAnswerBytes.
        EXPECT_LE(answer.LenFileData, TZeltoConexHTTPPlatform::MaxAnswerBytes);
    }
    // Without a LogDesenv folder, none of the failures creates one.
    EXPECT_FALSE(std::filesystem::exists(home / "LogDesenv"));
}

TEST(TZeltoConexHTTP, RequestParsesAnswerAndFailsOnAnswerThatIsNoJson) {
    TestZeltoHome home;
    WebInfoReceiverProcess json;
    WebInfoReceiverProcess html({"--result", "notjson"});
    TZeltoConexHTTP http;
    TZeltoMemory body;
    body.Add("QUJD");
    TZeltoJSON answer;
    ASSERT_EQ(http.Request(1, json.URL.c_str(), &body, &answer, nullptr, nullptr), 1);
    EXPECT_STREQ(answer.GetValue("result"), "TRUE");
    // The same TZeltoJSON is reused; an answer that is not JSON makes Request return 0.
    EXPECT_EQ(http.Request(1, html.URL.c_str(), &body, &answer, nullptr, nullptr), 0);
    // The transfer's result stays CURLE_OK, so the 0 comes from parsing the answer and not from
    // the network.
    EXPECT_EQ(http.LastResult, CURLE_OK);  // the transfer itself succeeded
}

TEST(TZeltoConexHTTP, TraceTitlesOncePerRunOfPieces) {
    TestZeltoHome home;
    WebInfoReceiverProcess receiver;
    TestLogCapture log(0x01, static_cast<uint32_t>(DBG_INFO_HTTP));
    TZeltoConexHTTPPlatform http;
    TZeltoMemory body;
    body.Add("QUJD");
    TZeltoMemory answer;
    ASSERT_EQ(http.Request_Platform(1, receiver.URL.c_str(), &body, &answer, nullptr, nullptr), 1);
    const std::string text = log.Text();
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        // Each search restarts one byte past the previous hit, so overlapping matches would also
        // be counted.
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            n++;
        return n;
    };
    // The header goes out in several pieces, yet its title is written once for the whole run.
    EXPECT_EQ(count("=> Send header\n"), 1u) << text;
    EXPECT_EQ(count("<= Recv header:\n"), 1u) << text;
    // One log line per header line, its line end the log's own.
    EXPECT_NE(text.find("=> Send header\n[DBINFO]:POST /request.php HTTP/1.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[DBINFO]:Content-Type: application/json\n"), std::string::npos);
    // No carriage returns reach the log, so the CR LF line ends are dropped from each header line.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("CURLINFO_TEXT: "), std::string::npos);
}

// The shutdown's cut: a request waiting on a silent service ends at once instead of at its limit.
TEST(TZeltoConexHTTP, AbortTransfersCutsRunningRequest) {
    TestZeltoHome home;
    TestLoopbackPort silent(TestLoopbackPort::Kind::Silent);
    TZeltoConexHTTPPlatform http;
    // The 60 s limit is far longer than the test should take, so an early end shows the abort
    // worked and not the limit.
    http.TotalTimeoutMs = 60000;
    std::thread request([&] {
        TZeltoMemory answer;
        EXPECT_EQ(http.Request_Platform(1, silent.URL().c_str(), nullptr, &answer, nullptr, nullptr), 0);
    });
    // Aborts only after the request counts as active; aborting earlier could find nothing to cut.
    const bool started = WaitUntil([] { return TZeltoConexHTTPPlatform::ActiveTransfers() != 0; });
    TZeltoConexHTTPPlatform::AbortTransfers();
    request.join();
    EXPECT_TRUE(started) << "the request never counted as a running transfer";
    // Any result other than a timeout shows that the abort, not the limit, ended the transfer.
    EXPECT_NE(http.LastResult, CURLE_OPERATION_TIMEDOUT);
    // Once the request has returned, it no longer counts as an active transfer.
    EXPECT_EQ(TZeltoConexHTTPPlatform::ActiveTransfers(), 0);
}
