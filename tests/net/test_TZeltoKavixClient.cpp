// The device session: the exact bytes of each command, how an answer is checked, and each command
// against a device played by hand over loopback (answers in pieces, too big, garbage, silent, late,
// gone), with the production sequence itself writing back what the device reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "KavixServerFixture.h"
#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoKavixClient.h"
#include "TZeltoMemory.h"
#include "TestLogCapture.h"

namespace {

std::string Text(const TZeltoMemory& Memory) {
    return std::string(reinterpret_cast<const char*>(Memory.FileData), Memory.LenFileData);
}

std::string Command(const char* Name, const TZeltoMemory* Content) {
    TZeltoMemory command;
    EXPECT_EQ(TZeltoKavixClient::BuildCommand(&command, Name, Content), 1);
    return Text(command);
}

std::string Answer(const std::string& Command, int Result, const std::string& More = "") {
    return "{\"result\":" + std::to_string(Result) + ",\"command\":\"" + Command + "\"" + More + "}";
}

// A device's record as it reports it, written out by hand in the order the server writes it back, with
// its Wi-Fi password as the test says; and the same record as the server must write it back, with the
// factory values in place of the device's own.
const char kFabricaSent[] =
    R"({"macAddress":"02:5A:00:00:00:07","versaoAtualizador":"upd-0","versaoFirmware":"fw-0",)"
    R"("versaoHardware":"hw-0","KavixModelo":7,"BatteryVoltage":3.47})";
const char kFabricaBack[] =
    R"({"macAddress":"02:5A:00:00:00:07","versaoAtualizador":"DEFINIR_ATUALZIA","versaoFirmware":"DEFINIR_FIRM",)"
    R"("versaoHardware":"DEFINIR_HARD","KavixModelo":1090519297,"BatteryVoltage":3.90})";

std::string Usuario(const std::string& Password) {
    return R"({"dispName":"Estação Medição 7","wifi_SSID":"linha","wifi_Senha":")" + Password +
           R"(","wifi_TOConnectSEG":15,"HasConfig":1,"proxy_ServerPort":3128,"proxy_TypeAuthentication":2,)"
           R"("proxy_Username":"op","proxy_Password":null,"Proxy_ServerHost":"proxy.example","ntp_ServerPort":123,)"
           R"("ntp_ServerHost":"ntp.example","DeviceToken":"tok","plat_ServerHost":"plat.example",)"
           R"("plat_ServerPort":443,"req_sleep_timeSEG":60,"KavixPlat":7,"req_qtd_leitura_transmit":10,)"
           R"("NivelLog":-1,"CalTemperatura":-5,"CalPressao":-12,"CalUmidade":12})";
}

std::string Reported(const std::string& Password) {
    return std::string(R"({"fabrica":)") + kFabricaSent + R"(,"usuario":)" + Usuario(Password) + "}";
}

std::string WrittenBack(const std::string& Password) {
    return std::string(R"({"command":"SET_CONFIG_FABRICA","content":[{"fabrica":[)") + kFabricaBack +
           R"(],"usuario":[)" + Usuario(Password) + "]}]}";
}

}  // namespace

TEST(TZeltoKavixClient, CommandsAreWrittenByteForByte) {
    TZeltoMemory empty;
    TZeltoMemory content;
    content.Add(R"({"fabrica":"a\"b\\c","n":5})");
    EXPECT_EQ(Command("SEND_KAVIXINFO", &empty), R"({"command":"SEND_KAVIXINFO"})");
    EXPECT_EQ(Command("RESTART", nullptr), R"({"command":"RESTART"})");
    // The content goes out as it is, escapes and all, inside an array.
    EXPECT_EQ(Command("SET_CONFIG_FABRICA", &content),
              R"({"command":"SET_CONFIG_FABRICA","content":[{"fabrica":"a\"b\\c","n":5}]})");
    TZeltoMemory out;
    EXPECT_EQ(TZeltoKavixClient::BuildCommand(&out, "A\"B", nullptr), 0);
}

TEST(TZeltoKavixClient, ChecksAnAnswer) {
    const std::string longNumber = "-" + std::string(400, '9');
    const struct {
        std::string answer;
        kvResult result;
        const char* command;  // null: none
        const char* logged;
    } cases[] = {
        {Answer("RESTART", 0), KV_OK, "RESTART", "Recebido kvResultFromAnswer=[0]"},
        {Answer("RESTART", 3), 3, "RESTART", "Recebido kvResultFromAnswer=[3]"},
        {R"({"command":"RESTART"})", KV_ERR_NO_RESULT, "RESTART",
         "Falha ao encontrar o 'result' da resposta"},
        {R"({"result":0})", KV_OK, nullptr, "Recebido"},
        {"garbage", KV_ERR_PARSE, nullptr, "Falha ao fazer o parseJSON do PACKET"},
        {R"({"result":0,"command":"X")", KV_ERR_PARSE, nullptr, "Falha ao fazer o parseJSON do PACKET"},
        {Answer("X", 0, R"(,"content":"[x")"), KV_ERR_CONTENT, "X", "Falha ao fazer o parseJSON do CONTENT"},
        // The content is parsed whatever the device's result.
        {Answer("X", 5, R"(,"content":[{"a":1}])"), 5, "X", "Recebido kvResultFromAnswer=[5]"},
        {"[" + Answer("X", 0, R"(,"content":{"a":1})") + "]", KV_OK, "X", "Recebido"},
        // Only an integer is a result: anything else is a missing one, and says what it was.
        {R"({"result":"erro","command":"RESTART"})", KV_ERR_NO_RESULT, "RESTART",
         "O 'result' da resposta nao e um numero inteiro: [erro]"},
        {R"({"result":"0","command":"RESTART"})", KV_ERR_NO_RESULT, "RESTART",
         "nao e um numero inteiro: [0]"},
        {R"({"result":null,"command":"RESTART"})", KV_ERR_NO_RESULT, "RESTART",
         "nao e um numero inteiro: [null]"},
        {R"({"result":1.5,"command":"RESTART"})", KV_ERR_NO_RESULT, "RESTART",
         "nao e um numero inteiro: [1.5]"},
        {R"({"result":[0],"command":"RESTART"})", KV_ERR_NO_RESULT, "RESTART",
         "nao e um numero inteiro: [[0]]"},
        // Out of range: clamped, and the text received named.
        {R"({"result":2147483648,"command":"R"})", INT32_MAX, "R",
         "Numero de 'result' fora do intervalo, recebido [2147483648], usado [2147483647]"},
        {R"({"result":)" + longNumber + R"(,"command":"R"})", INT32_MIN, "R",
         "... (401 bytes)], usado [-2147483648]"},
        // Blanks of every kind between the parts; a quoted text ends at its closing quote only.
        {"\r\n\t{ \"result\" :\t3 ,\r\n \"command\" : \"RESTART\" }\r\n", 3, "RESTART", "Recebido"},
        {R"({"result":0,"command":"A\"}B","content":{"t":"}\\"}})", KV_OK, R"(A\"}B)", "Recebido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 80));
        TestLogCapture log;
        TZeltoMemory read;
        read.Add(c.answer.c_str());
        const char* command = "unset";
        TZeltoMemory content;
        EXPECT_EQ(TZeltoKavixClient::CheckAnswer(&read, &command, &content), c.result);
        EXPECT_STREQ(command, c.command);
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    }
}

// The answer's end is found however it is cut, and not inside quoted texts, whatever they escape;
// blanks before it are skipped and the bytes after it are left for the next.
TEST(TZeltoKavixClient, FindsTheEndOfAnAnswerInPieces) {
    const std::string answer = R"({"result":0,"command":"A","content":[{"t":"}]{[\"x\\","u":"\\"}]})";
    const std::string bytes = "\r\n\t " + answer + "\r\n{";
    const size_t end = bytes.size() - 3;
    for (size_t cut = 1; cut < end; ++cut) {
        SCOPED_TRACE(cut);
        TZeltoKavixAnswerFrame frame;
        EXPECT_FALSE(frame.Take(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(cut)));
        EXPECT_EQ(frame.Used(), cut);
        EXPECT_TRUE(frame.Take(reinterpret_cast<const uint8_t*>(bytes.data() + cut),
                               static_cast<uint32_t>(bytes.size() - cut)));
        EXPECT_EQ(cut + frame.Used(), end);
    }
    EXPECT_EQ(TZeltoKavixClient::AnswerComplete(reinterpret_cast<const uint8_t*>("  x"), 3), 1);
    EXPECT_EQ(TZeltoKavixClient::AnswerComplete(reinterpret_cast<const uint8_t*>(" \r\n\t"), 4), 0);
}

using TZeltoKavixClientWire = KavixServerTest;

// Each device is read, configured with what it reported plus the factory values, restarted, and its
// session recorded. Every text goes back byte for byte as the device wrote it, whatever it escapes; one
// too long for its field is cut on a whole character, never inside an escape. The expected texts are
// written out here.
TEST_F(TZeltoKavixClientWire, DeviceTextsGoBackByteForByte) {
    const std::string x28(28, 'x');
    const std::string x29(29, 'x');
    const std::string x30(30, 'x');
    const struct {
        std::string sent;
        std::string back;
    } cases[] = {
        {R"(a\"b\\c)", R"(a\"b\\c)"},
        {R"(\\)", R"(\\)"},
        {R"(http:\/\/x)", R"(http:\/\/x)"},
        {R"(a\tb)", R"(a\tb)"},
        {R"(a\nb)", R"(a\nb)"},
        {R"(\u00e9t\u00E9)", R"(\u00e9t\u00E9)"},
        {R"(Lab\Rede)", R"(Lab\Rede)"},
        {"Fábrica Ção", "Fábrica Ção"},
        // The field holds 31 bytes: a text of exactly 31 ending in an escape stays whole.
        {x29 + R"(\")", x29 + R"(\")"},
        {x28 + R"(\u00e9)", x28},
        {x30 + R"(\\)", x30},
        {x30 + "é", x30},
        {std::string(20, 'x') + R"(\ud83d\ude00)", std::string(20, 'x')},
        {std::string(40, 'y'), std::string(31, 'y')},
    };
    ASSERT_EQ(Start(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        KavixTest::Device device(port);
        ASSERT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
        ASSERT_TRUE(device.Send(Answer("SEND_KAVIXINFO", 0, ",\"content\":" + Reported(c.sent))));
        EXPECT_EQ(device.Command(), WrittenBack(c.back));
        ASSERT_TRUE(device.Send(Answer("SET_CONFIG_FABRICA", 0)));
        EXPECT_EQ(device.Command(), R"({"command":"RESTART"})");
        ASSERT_TRUE(device.Send(Answer("RESTART", 0)));
        EXPECT_TRUE(device.ClosedByServer());
    }
    const auto sessions = Recorded(std::size(cases));
    ASSERT_EQ(sessions.size(), std::size(cases));
    for (const auto& session : sessions) {
        EXPECT_EQ(session.at("SEND_KAVIXINFO") + session.at("SET_CONFIG_FABRICA") + session.at("RESTART"),
                  "000");
        EXPECT_EQ(session.at("KavixModelo"), "7");
    }
}

// A command that times out ends the session at once: the connection closes, the device gets no
// other command (an answer it sent late would be taken for it), and the session is recorded with 11
// after one pass.
TEST_F(TZeltoKavixClientWire, ACommandThatTimesOutEndsTheSession) {
    server.SESSION_TimeOutSeg = 1;
    server.SESSION_MaxPasses = 3;
    ASSERT_EQ(Start(), 1);
    KavixTest::Device device(port);
    ASSERT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(device.Command(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    device.Send(Answer("SEND_KAVIXINFO", 0, ",\"content\":" + Reported("late")));
    EXPECT_TRUE(device.ClosedByServer());
    const auto sessions = Recorded(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].at("SEND_KAVIXINFO"), "11");
    EXPECT_EQ(sessions[0].at("passes"), "1");
    EXPECT_TRUE(
        LoggedSince(0, "Tempo esgotado aguardando a resposta, recebidos=[0] bytes, conexao encerrada"));
}

// Blanks of any kind around an answer are skipped, and what follows an answer's end is the next one:
// here the device answers SET_CONFIG_FABRICA and RESTART in one go, before it is asked to restart.
TEST_F(TZeltoKavixClientWire, BlanksAroundAnswersAndAnswersSentAhead) {
    ASSERT_EQ(Start(), 1);
    KavixTest::Device device(port);
    ASSERT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
    ASSERT_TRUE(
        device.Send("\r\n\t " + Answer("SEND_KAVIXINFO", 0, ",\"content\":" + Reported("pw")) + "\r\n"));
    EXPECT_EQ(device.Command(), WrittenBack("pw"));
    ASSERT_TRUE(device.Send("\n" + Answer("SET_CONFIG_FABRICA", 0) + "\t" + Answer("RESTART", 0)));
    EXPECT_EQ(device.Command(), R"({"command":"RESTART"})");
    EXPECT_TRUE(device.ClosedByServer());
    const auto sessions = Recorded(1);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(
        sessions[0].at("SEND_KAVIXINFO") + sessions[0].at("SET_CONFIG_FABRICA") + sessions[0].at("RESTART"),
        "000");
    EXPECT_EQ(sessions[0].at("passes"), "1");
}

// One command against a device that answers as each case says; the command's result.
TEST_F(TZeltoKavixClientWire, EachCommandEndsWithTheRightResult) {
    using Proc = kvResult (TZeltoKavixClient::*)();
    enum class Act { Answer, Split, Close, Silent };
    const std::string bigPad = ",\"pad\":\"" + std::string(KAVIX_ANSWER_MAX_BYTES, 'x') + "\"";
    const struct {
        const char* name;
        Proc proc;
        Act act;
        std::string answer;
        kvResult result;
        const char* logged;
    } cases[] = {
        {"restart refused", &TZeltoKavixClient::ProcCMD_RESTART, Act::Answer, Answer("RESTART", 3), 3, ""},
        {"other command", &TZeltoKavixClient::ProcCMD_SET_CONFIG_FABRICA, Act::Answer, Answer("RESTART", 0),
         KV_ERR_COMMAND, "charCommandResp=[RESTART] é diferente do charCommand=[SET_CONFIG_FABRICA]"},
        {"no result", &TZeltoKavixClient::ProcCMD_RESTART, Act::Answer, R"({"command":"RESTART"})",
         KV_ERR_NO_RESULT, "Falha ao encontrar o 'result'"},
        {"no content", &TZeltoKavixClient::ProcCMD_SEND_KAVIXINFO, Act::Answer, Answer("SEND_KAVIXINFO", 0),
         KV_ERR_CONTENT, "Falha ao fazer o parse do 'content' do SEND_KAVIXINFO"},
        {"closed", &TZeltoKavixClient::ProcCMD_RESTART, Act::Close, "", KV_ERR_NO_DATA, ""},
        {"garbage", &TZeltoKavixClient::ProcCMD_RESTART, Act::Answer, "\x01garbage}", KV_ERR_PARSE,
         "Falha ao fazer o parseJSON do PACKET"},
        {"split", &TZeltoKavixClient::ProcCMD_RESTART, Act::Split, Answer("RESTART", 0), KV_OK, ""},
        {"oversized", &TZeltoKavixClient::ProcCMD_RESTART, Act::Answer, Answer("RESTART", 0, bigPad),
         KV_ERR_PARSE, "Resposta maior que 65536 bytes"},
        {"silent", &TZeltoKavixClient::ProcCMD_RESTART, Act::Silent, "", KV_ERR_NO_DATA,
         "Tempo esgotado aguardando a resposta, recebidos=[0] bytes, conexao encerrada"},
        // Half an answer when the time runs out is no answer: the rest would come as the next one.
        {"half", &TZeltoKavixClient::ProcCMD_RESTART, Act::Answer, R"({"result":0,"comm)", KV_ERR_NO_DATA,
         "Tempo esgotado aguardando a resposta, recebidos=[17] bytes, conexao encerrada"},
    };
    // Which case the session on the server's side plays; set before its device connects.
    std::atomic<size_t> current{0};
    pass = [&](TZeltoKavixClient* Client) {
        Client->AnswerTimeOutSeg = 1;
        results.Push((Client->*cases[current].proc)());
        return 0;
    };
    ASSERT_EQ(Start(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = log.Text().size();
        current = static_cast<size_t>(&c - cases);
        KavixTest::Device device(port);
        ASSERT_TRUE(device.Connected());
        ASSERT_NE(device.Command(), "");
        if (c.act == Act::Close) {
            device.Close();
        } else if (c.act == Act::Split) {
            const size_t half = c.answer.size() / 2;
            device.Send(c.answer.substr(0, half));
            // The second half only once the first has been read: the answer then really comes in two.
            EXPECT_TRUE(device.ServerHasRead());
            device.Send(c.answer.substr(half));
        } else if (c.act == Act::Answer) {
            device.Send(c.answer);
        }
        EXPECT_EQ(results.Pop(), c.result);
        if (c.act != Act::Close) {
            EXPECT_TRUE(device.ClosedByServer());
        }
        EXPECT_TRUE(LoggedSince(mark, c.logged)) << c.logged;
    }
}
