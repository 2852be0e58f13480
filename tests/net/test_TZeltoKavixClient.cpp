// The device session: the exact bytes of each command, how an answer is checked, and each command
// against a device played by hand over loopback (answers in pieces, too big, garbage, silent, gone).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "KavixServerFixture.h"
#include "TZeltoJSON.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixInfo.h"
#include "TZeltoMemory.h"
#include "TestLogCapture.h"

namespace {

std::string Command(const char* Name, TZeltoJSON* Content) {
    TZeltoJSON doc;
    EXPECT_EQ(TZeltoKavixClient::BuildCommand(&doc, Name, Content), 1);
    return doc.BuffJSON.GetText();
}

// A record as a device reports it, with its JSON form.
TZeltoKavixInfo DeviceRecord() {
    TZeltoKavixInfo info;
    info.infoFabrica.KavixModelo = 7;
    std::strcpy(info.infoFabrica.macAddress, "02:5A:00:00:00:07");
    std::strcpy(info.infoFabrica.versaoAtualizador, "upd-0");
    std::strcpy(info.infoFabrica.versaoFirmware, "fw-0");
    std::strcpy(info.infoFabrica.versaoHardware, "hw-0");
    info.infoFabrica.BatteryVoltage = 3.47f;
    info.infoUsuario.HasConfig = 1;
    std::strcpy(info.infoUsuario.dispName, "Estação Medição 7");
    std::strcpy(info.infoUsuario.wifi_Senha, "0123456789012345678901234567890");
    std::strcpy(info.infoUsuario.Proxy_ServerHost, "proxy.example");
    info.infoUsuario.CalPressao = -12;
    std::strcpy(info.infoUsuario.DeviceToken, "tok");
    return info;
}

std::string JSONOf(TZeltoKavixInfo& Info) {
    TZeltoJSON doc;
    EXPECT_EQ(Info.GenerateJSON(&doc, 1, 1), 1);
    return doc.BuffJSON.GetText();
}

std::string Answer(const std::string& Command, int Result, const std::string& More = "") {
    return "{\"result\":" + std::to_string(Result) + ",\"command\":\"" + Command + "\"" + More + "}";
}

}  // namespace

TEST(TZeltoKavixClient, CommandsAreWrittenByteForByte) {
    TZeltoJSON empty;
    TZeltoJSON cleared;
    cleared.Add("a", 1);
    cleared.EncodeJSON();
    cleared.Clear();
    TZeltoJSON content;
    content.Add("fabrica", "x");
    content.Add("n", 5);
    content.EncodeJSON();
    EXPECT_EQ(Command("SEND_KAVIXINFO", &empty), R"({"command":"SEND_KAVIXINFO"})");
    EXPECT_EQ(Command("RESTART", nullptr), R"({"command":"RESTART"})");
    EXPECT_EQ(Command("RESTART", &cleared), R"({"command":"RESTART"})");
    EXPECT_EQ(Command("SET_CONFIG_FABRICA", &content),
              R"({"command":"SET_CONFIG_FABRICA","content":[{"fabrica":"x","n":5}]})");
}

TEST(TZeltoKavixClient, ChecksAnAnswer) {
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
        {Answer("X", 0, R"(,"content":"[x")"), KV_ERR_CONTENT, "X", "Falha ao fazer o parseJSON do CONTENT"},
        // The content is parsed whatever the device's result.
        {Answer("X", 5, R"(,"content":[{"a":1}])"), 5, "X", "Recebido kvResultFromAnswer=[5]"},
        {"[" + Answer("X", 0, R"(,"content":{"a":1})") + "]", KV_OK, "X", "Recebido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TestLogCapture log;
        TZeltoMemory read;
        read.Add(c.answer.c_str());
        const char* command = "unset";
        TZeltoJSON content;
        EXPECT_EQ(TZeltoKavixClient::CheckAnswer(&read, &command, &content), c.result);
        EXPECT_STREQ(command, c.command);
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

// The answer's end is found however it is cut, and not inside quoted texts.
TEST(TZeltoKavixClient, FindsTheEndOfAnAnswerInPieces) {
    const std::string answer = R"({"result":0,"command":"A","content":[{"t":"}]{[\"x"}]})";
    for (size_t cut = 1; cut < answer.size(); ++cut) {
        TZeltoKavixAnswerFrame frame;
        EXPECT_FALSE(frame.Take(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<uint32_t>(cut)));
        EXPECT_TRUE(frame.Take(reinterpret_cast<const uint8_t*>(answer.data() + cut),
                               static_cast<uint32_t>(answer.size() - cut)));
    }
    EXPECT_EQ(TZeltoKavixClient::AnswerComplete(reinterpret_cast<const uint8_t*>("  x"), 3), 1);
    EXPECT_EQ(TZeltoKavixClient::AnswerComplete(reinterpret_cast<const uint8_t*>("  "), 2), 0);
}

using TZeltoKavixClientWire = KavixServerTest;

// Read, configured with what was read plus the factory values, restarted; the session then ends.
TEST_F(TZeltoKavixClientWire, FactorySequenceSendsTheUserDataBackAsRead) {
    ASSERT_EQ(Start(), 1);
    KavixTest::Device device(port);
    ASSERT_TRUE(device.Connected());
    TZeltoKavixInfo reported = DeviceRecord();
    const std::string reportedJSON = JSONOf(reported);

    EXPECT_EQ(device.Command(), R"({"command":"SEND_KAVIXINFO"})");
    ASSERT_TRUE(device.Send(Answer("SEND_KAVIXINFO", 0, ",\"content\":" + reportedJSON)));

    TZeltoKavixInfo expected = DeviceRecord();
    std::strcpy(expected.infoFabrica.versaoAtualizador, "DEFINIR_ATUALZIA");
    std::strcpy(expected.infoFabrica.versaoFirmware, "DEFINIR_FIRM");
    std::strcpy(expected.infoFabrica.versaoHardware, "DEFINIR_HARD");
    expected.infoFabrica.KavixModelo = 0x41000101;
    expected.infoFabrica.BatteryVoltage = 3.9f;
    const std::string set = device.Command();
    EXPECT_EQ(set, "{\"command\":\"SET_CONFIG_FABRICA\",\"content\":[" + JSONOf(expected) + "]}");
    EXPECT_NE(set.find(R"("KavixModelo":1090519297,"BatteryVoltage":3.90)"), std::string::npos);
    ASSERT_TRUE(device.Send(Answer("SET_CONFIG_FABRICA", 0)));

    EXPECT_EQ(device.Command(), R"({"command":"RESTART"})");
    ASSERT_TRUE(device.Send(Answer("RESTART", 0)));
    EXPECT_EQ(results.Pop(), KV_OK);
    EXPECT_TRUE(device.ClosedByServer());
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
         "Tempo esgotado aguardando a resposta"},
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
