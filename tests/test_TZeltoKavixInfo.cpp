// The device information record: the exact JSON the devices get, reading back what was written, the
// forms a device may send, and what a record keeps when a device sends too little or too much.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TZeltoKavixInfo.h"
#include "TZeltoMemory.h"
#include "TestLogCapture.h"

namespace {

// Zeroes the whole field, then copies at most Width - 1 bytes, so the text always ends in a NUL. A
// 25-byte text in a 20-byte field keeps 19 bytes.
void Put(char* Field, size_t Width, const std::string& Text) {
    std::memset(Field, 0, Width);
    std::memcpy(Field, Text.data(), std::min(Text.size(), Width - 1));
}
// sizeof(field) is the array's width only when field is an array member. A pointer would give the
// pointer's size instead.
#define PUT(field, text) Put(field, sizeof(field), text)

// Gives the text fields distinct values, including negative numbers, non-ASCII UTF-8 and a
// firmware text that fills its field exactly.
TZeltoKavixInfo SampleRecord() {
    TZeltoKavixInfo info;
    TKavixInfoFabrica& f = info.infoFabrica;
    // 0x41000101 is 1090519297, the number kSampleJSON carries for KavixModelo.
    f.KavixModelo = 0x41000101;
    PUT(f.macAddress, "AA:BB:CC:00:11:22");
    PUT(f.versaoAtualizador, "1.2.3");
    PUT(f.versaoFirmware, "fw-0123456789abcdef");  // 19 bytes: the whole field
    PUT(f.versaoHardware, "hw");
    // 3.9f is written with two decimals, "3.90", in the expected JSON.
    f.BatteryVoltage = 3.9f;
    TKavixInfoUsuario& u = info.infoUsuario;
    u.HasConfig = 1;
    PUT(u.dispName, "Estação Açu");
    PUT(u.wifi_SSID, "linha 3");
    PUT(u.wifi_Senha, "s3nh@");
    u.wifi_TOConnectSEG = 15;
    u.proxy_ServerPort = 3128;
    u.proxy_TypeAuthentication = 2;
    PUT(u.proxy_Username, "op");
    PUT(u.proxy_Password, "pw");
    PUT(u.Proxy_ServerHost, "proxy.example");
    u.ntp_ServerPort = 123;
    PUT(u.ntp_ServerHost, "ntp.example");
    PUT(u.plat_ServerHost, "plat.example");
    u.plat_ServerPort = 443;
    u.KavixPlat = 7;
    u.req_sleep_timeSEG = 60;
    u.req_qtd_leitura_transmit = 10;
    u.NivelLog = -1;
    u.CalTemperatura = -5;
    u.CalPressao = 0;
    u.CalUmidade = 12;
    PUT(u.DeviceToken, "tok");
    return info;
}

// The expected output, byte for byte. Each part is a one-element array, and the keys follow the
// writer's order, not the order SampleRecord fills them.
const char kSampleJSON[] =
    R"({"fabrica":[{"macAddress":"AA:BB:CC:00:11:22","versaoAtualizador":"1.2.3",)"
    R"("versaoFirmware":"fw-0123456789abcdef","versaoHardware":"hw","KavixModelo":1090519297,)"
    R"("BatteryVoltage":3.90}],"usuario":[{"dispName":"Estação Açu","wifi_SSID":"linha 3",)"
    R"("wifi_Senha":"s3nh@","wifi_TOConnectSEG":15,"HasConfig":1,"proxy_ServerPort":3128,)"
    R"("proxy_TypeAuthentication":2,"proxy_Username":"op","proxy_Password":"pw",)"
    R"("Proxy_ServerHost":"proxy.example","ntp_ServerPort":123,"ntp_ServerHost":"ntp.example",)"
    R"("DeviceToken":"tok","plat_ServerHost":"plat.example","plat_ServerPort":443,)"
    R"("req_sleep_timeSEG":60,"KavixPlat":7,"req_qtd_leitura_transmit":10,"NivelLog":-1,)"
    R"("CalTemperatura":-5,"CalPressao":0,"CalUmidade":12}]})";

// Compares raw bytes, so bytes after a text's NUL count too. Put's memset keeps them zero in every
// record built here.
bool SameRecord(const TZeltoKavixInfo& a, const TZeltoKavixInfo& b) {
    return std::memcmp(&a.infoFabrica, &b.infoFabrica, sizeof(a.infoFabrica)) == 0 &&
           std::memcmp(&a.infoUsuario, &b.infoUsuario, sizeof(a.infoUsuario)) == 0;
}

// EXPECT_EQ records a failed GenerateJSON but still returns whatever text was produced.
std::string Generated(TZeltoKavixInfo& info, int Fabrica, int Usuario) {
    TZeltoMemory text;
    EXPECT_EQ(info.GenerateJSON(&text, Fabrica, Usuario), 1);
    return std::string(reinterpret_cast<const char*>(text.FileData), text.LenFileData);
}

// Asks for both parts unless the caller says otherwise.
int Load(TZeltoKavixInfo& info, const std::string& Text, int Fabrica = 1, int Usuario = 1) {
    TZeltoMemory text;
    text.Add(Text.data(), static_cast<uint32_t>(Text.size()));
    return info.LoadFromJSON(&text, Fabrica, Usuario);
}

}  // namespace

TEST(TZeltoKavixInfo, GeneratesTheDevicesJSONByteForByte) {
    TZeltoKavixInfo info = SampleRecord();
    EXPECT_EQ(Generated(info, 1, 1), kSampleJSON);
    // One part alone is the same member on its own.
    const std::string fabricaOnly = Generated(info, 1, 0);
    // The factory-only text is kSampleJSON up to the end of the "fabrica" array, with the "}" that
    // closes the object put where the comma stood.
    EXPECT_EQ(fabricaOnly, std::string(kSampleJSON).substr(0, fabricaOnly.size() - 1) + "}");
}

TEST(TZeltoKavixInfo, ReadsBackWhatItWrote) {
    TZeltoKavixInfo info = SampleRecord();
    TZeltoKavixInfo read;
    EXPECT_EQ(Load(read, Generated(info, 1, 1)), 1);
    EXPECT_TRUE(SameRecord(read, info));
    // An empty text goes out as null and comes back empty; a quoted "null" is a text.
    PUT(info.infoUsuario.wifi_SSID, "");
    PUT(info.infoUsuario.proxy_Username, "null");
    const std::string text = Generated(info, 1, 1);
    EXPECT_NE(text.find(R"("wifi_SSID":null,)"), std::string::npos);
    // The old "before" value proves that loading a null empties the field rather than leaving it
    // as it was.
    PUT(read.infoUsuario.wifi_SSID, "before");
    EXPECT_EQ(Load(read, text), 1);
    EXPECT_TRUE(SameRecord(read, info));
}

TEST(TZeltoKavixInfo, AcceptsEachPartAsObjectOrOneObjectArray) {
    const std::string fabrica = R"({"macAddress":"m1","KavixModelo":5,"BatteryVoltage":3.3})";
    const std::string usuario = R"({"dispName":"d1","NivelLog":4})";
    // The three forms are: bare objects; the whole document inside an array; and reversed parts
    // whose "fabrica" array has two elements. Only the first element is read, so "m2" is ignored.
    const std::string forms[] = {
        "{\"fabrica\":" + fabrica + ",\"usuario\":" + usuario + "}",
        "[{\"fabrica\":[" + fabrica + "],\"usuario\":" + usuario + "}]",
        "{\"usuario\":[" + usuario + "],\"fabrica\":[" + fabrica + ",{\"macAddress\":\"m2\"}]}",
    };
    for (const std::string& text : forms) {
        SCOPED_TRACE(text);
        TZeltoKavixInfo info;
        ASSERT_EQ(Load(info, text), 1);
        EXPECT_STREQ(info.infoFabrica.macAddress, "m1");
        EXPECT_EQ(info.infoFabrica.KavixModelo, 5);
        EXPECT_FLOAT_EQ(info.infoFabrica.BatteryVoltage, 3.3f);
        EXPECT_STREQ(info.infoUsuario.dispName, "d1");
        EXPECT_EQ(info.infoUsuario.NivelLog, 4);
    }
}

TEST(TZeltoKavixInfo, MissingKeysKeepTheirFieldsAndKeysMatchWithoutCase) {
    TZeltoKavixInfo info = SampleRecord();
    const TZeltoKavixInfo before = info;
    // Only two keys are sent. The lowercase "proxy_serverhost" still reaches Proxy_ServerHost.
    ASSERT_EQ(Load(info, R"({"fabrica":{"versaoHardware":"h2"},"usuario":{"proxy_serverhost":"p2"}})"), 1);
    EXPECT_STREQ(info.infoFabrica.versaoHardware, "h2");
    EXPECT_STREQ(info.infoUsuario.Proxy_ServerHost, "p2");
    // Restoring the two changed fields lets SameRecord show that every other byte kept its value.
    PUT(info.infoFabrica.versaoHardware, "hw");
    PUT(info.infoUsuario.Proxy_ServerHost, "proxy.example");
    EXPECT_TRUE(SameRecord(info, before));
}

TEST(TZeltoKavixInfo, RefusesAContentWithoutBothPartsAndChangesNothing) {
    // Each case lacks a usable "usuario" or "fabrica" object. All of them log the same factory
    // error line.
    const char* bad[] = {
        R"({"fabrica":{"macAddress":"x"}})",
        R"({"usuario":{"dispName":"x"}})",
        R"({"fabrica":"text","usuario":{"dispName":"x"}})",
        R"({"fabrica":null,"usuario":{"dispName":"x"}})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        TestLogCapture log;
        TZeltoKavixInfo info = SampleRecord();
        EXPECT_EQ(Load(info, text), 0);
        EXPECT_TRUE(log.Contains("Erro ao carregar informações de fabrica\n"));
        // Even when the factory part could be read, nothing is applied unless the whole load
        // succeeds.
        EXPECT_TRUE(SameRecord(info, SampleRecord()));
    }
    TZeltoKavixInfo info;
    EXPECT_EQ(info.LoadFromJSON(nullptr, 1, 1), 0);
    EXPECT_EQ(info.GenerateJSON(nullptr, 1, 1), 0);
    // With only the factory part asked for, the user part is not needed.
    EXPECT_EQ(Load(info, bad[0], 1, 0), 1);
    EXPECT_STREQ(info.infoFabrica.macAddress, "x");
}

TEST(TZeltoKavixInfo, CutsOverlongTextsToTheFieldAndLogsIt) {
    struct Case {
        std::string sent;
        std::string kept;
    } cases[] = {
        {std::string(19, 'a'), std::string(19, 'a')},
        {std::string(20, 'b'), std::string(19, 'b')},
        {std::string(500, 'c'), std::string(19, 'c')},
        // "é" is two bytes in UTF-8; the cut never leaves half of it.
        {std::string(18, 'd') + "é", std::string(18, 'd')},
        {std::string(17, 'e') + "é", std::string(17, 'e') + "é"},
        // Texts are kept as the device wrote them, escapes and all, and never cut inside an escape.
        {std::string(17, 'f') + R"(\")", std::string(17, 'f') + R"(\")"},
        {std::string(18, 'g') + R"(\\)", std::string(18, 'g')},
        {std::string(14, 'h') + R"(\u00e9)", std::string(14, 'h')},
        {std::string(13, 'i') + R"(\u00e9)", std::string(13, 'i') + R"(\u00e9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        TestLogCapture log;
        TZeltoKavixInfo info;
        ASSERT_EQ(Load(info, "{\"fabrica\":{\"macAddress\":\"" + c.sent + "\"}}", 1, 0), 1);
        EXPECT_EQ(std::string(info.infoFabrica.macAddress), c.kept);
        // The "cortado" line appears exactly when bytes were dropped.
        EXPECT_EQ(log.Contains("cortado"), c.kept.size() < c.sent.size());
    }
}

// Numbers beyond 32 bits are clamped, and the member and the text received are logged.
TEST(TZeltoKavixInfo, ClampsNumbersOutOfRangeAndSaysSo) {
    // Four hundred digits show that the log keeps the first 64 characters and then gives the full
    // length.
    const std::string digits(400, '7');
    const struct {
        std::string sent;
        int32_t kept;
        std::string logged;  // empty: no line
    } cases[] = {
        {"2147483647", INT32_MAX, ""},
        {"-2147483648", INT32_MIN, ""},
        {"2147483648", INT32_MAX,
         "Numero de 'KavixModelo' fora do intervalo, recebido [2147483648], usado [2147483647]"},
        {"-2147483649", INT32_MIN, "recebido [-2147483649], usado [-2147483648]"},
        {digits, INT32_MAX, "recebido [" + digits.substr(0, 64) + "... (400 bytes)], usado [2147483647]"},
        {"\"99999999999\"", INT32_MAX, "recebido [99999999999]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 20));
        TestLogCapture log;
        TZeltoKavixInfo info;
        ASSERT_EQ(Load(info, R"({"fabrica":{"KavixModelo":)" + c.sent + "}}", 1, 0), 1);
        EXPECT_EQ(info.infoFabrica.KavixModelo, c.kept);
        // An empty logged text means the value was in range and no range line may appear.
        if (c.logged.empty())
            EXPECT_FALSE(log.Contains("fora do intervalo"));
        else
            EXPECT_TRUE(log.Contains(c.logged.c_str()));
    }
}

// What cannot go back to a device as a JSON text is never written: an object where a text belongs is
// not taken, and a text with a bare quote (a record filled by hand) is refused.
TEST(TZeltoKavixInfo, WritesOnlyJSONTexts) {
    TestLogCapture log;
    TZeltoKavixInfo info = SampleRecord();
    // An object where macAddress's text belongs is ignored and logged, and the field keeps its
    // value from SampleRecord.
    ASSERT_EQ(Load(info, R"({"fabrica":{"macAddress":{"a":"b"}}})", 1, 0), 1);
    EXPECT_STREQ(info.infoFabrica.macAddress, "AA:BB:CC:00:11:22");
    EXPECT_TRUE(log.Contains("Valor de 'macAddress' nao e um texto, ignorado"));
    PUT(info.infoUsuario.wifi_Senha, "a\"b");
    TZeltoMemory text;
    // A bare quote cannot be written as a JSON text, so GenerateJSON fails and logs the field.
    EXPECT_EQ(info.GenerateJSON(&text, 1, 1), 0);
    EXPECT_TRUE(log.Contains("Texto de 'wifi_Senha' nao e um texto JSON: [a\"b]"));
    // A trailing lone backslash is refused in the same way.
    PUT(info.infoUsuario.wifi_Senha, "a\\");
    EXPECT_EQ(info.GenerateJSON(&text, 1, 1), 0);
}
