// Parse plus encode of the documents the system really handles, against nlohmann/json doing the same
// in the same run: the device information a device reports (read down to every value, as the device
// session does with its nested "fabrica" and "usuario" texts) and a 100 KB document of flat members.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "TZeltoJSON.h"

namespace {

// One document holding two arrays of one object each, with strings, integers, a fractional value
// and a negative one.
const char kDeviceInfo[] =
    R"({"fabrica":[{"macAddress":"A4:CF:12:34:56:78","versaoAtualizador":"1.0.3","versaoFirmware":"2.4.1",)"
    R"("versaoHardware":"B2","KavixModelo":1090519297,"BatteryVoltage":3.90}],)"
    R"("usuario":[{"dispName":"Sensor Linha 3","wifi_SSID":"Fabrica-IoT","wifi_Senha":"s3nh4-F0rte!",)"
    R"("wifi_TOConnectSEG":30,"HasConfig":1,"proxy_ServerPort":3128,"proxy_TypeAuthentication":0,)"
    R"("proxy_Username":"operador","proxy_Password":"proxy-senha","Proxy_ServerHost":"proxy.fabrica.local",)"
    R"("ntp_ServerPort":123,"ntp_ServerHost":"ntp.fabrica.local","DeviceToken":)"
    R"("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","plat_ServerHost":)"
    R"("plataforma.fabrica.local","plat_ServerPort":8443,"req_sleep_timeSEG":300,"KavixPlat":2,)"
    R"("req_qtd_leitura_transmit":10,"NivelLog":1,"CalTemperatura":-12,"CalPressao":4,"CalUmidade":0}]})";

// Members are appended until the text reaches at least bytes, so the result can exceed bytes by
// one member plus the closing brace. Even i gives a text member, preceded by a comma unless i is
// 0. Odd i gives a number: i = 3 gives ,"numero000003":111.
std::string FlatDocument(size_t bytes) {
    std::string text = "{";
    char member[64];
    for (int i = 0; text.size() < bytes; ++i) {
        if (i % 2 == 0)
            std::snprintf(member, sizeof(member), "%s\"chave%06d\":\"valor de texto %06d\"", i ? "," : "", i,
                          i);
        else
            std::snprintf(member, sizeof(member), ",\"numero%06d\":%d", i, i * 37);
        text += member;
    }
    return text + "}";
}

// The whole document is loaded, then the same part object is reloaded from the value of each of
// the two names in turn. The lengths in BuffJSON are summed and returned, so the benchmark can
// keep the result alive.
size_t ZeltoDeviceInfo(const std::string& text) {
    TZeltoJSON content;
    TZeltoJSON part;
    size_t out = 0;
    content.LoadFromMemory(text.c_str());
    for (const char* name : {"fabrica", "usuario"}) {
        part.LoadFromMemory(content.GetValue(name));
        out += part.BuffJSON.LenFileData;
    }
    return out + content.BuffJSON.LenFileData;
}

size_t ZeltoFlat(const std::string& text) {
    TZeltoJSON doc;
    doc.LoadFromMemory(text.c_str());
    return doc.BuffJSON.LenFileData;
}

// Parse then dump back to text; the reference for both documents.
size_t Nlohmann(const std::string& text) {
    return nlohmann::json::parse(text).dump().size();
}

const std::string& Flat100K() {
    // Built once on first use, before either flat benchmark's timed loop, and shared by both.
    static const std::string text = FlatDocument(100 * 1024);
    return text;
}

template <typename Codec>
void Run(benchmark::State& state, const std::string& text, Codec codec) {
    for (auto _ : state)
        benchmark::DoNotOptimize(codec(text));
    // bytes_per_second counts the input text once per iteration, so both sides of a pair report
    // against the same size. kDeviceInfo becomes a std::string once per call, outside the loop.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JSON_DeviceInfo(benchmark::State& state) {
    Run(state, kDeviceInfo, ZeltoDeviceInfo);
}
void BM_JSON_DeviceInfoNlohmann(benchmark::State& state) {
    Run(state, kDeviceInfo, Nlohmann);
}
void BM_JSON_Flat100K(benchmark::State& state) {
    Run(state, Flat100K(), ZeltoFlat);
}
void BM_JSON_Flat100KNlohmann(benchmark::State& state) {
    Run(state, Flat100K(), Nlohmann);
}
BENCHMARK(BM_JSON_DeviceInfo);
BENCHMARK(BM_JSON_DeviceInfoNlohmann);
BENCHMARK(BM_JSON_Flat100K);
BENCHMARK(BM_JSON_Flat100KNlohmann);

}  // namespace
