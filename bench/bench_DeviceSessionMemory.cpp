// What a long-running production server keeps of the devices it has provisioned: the JSON work of one
// device session (its answer read, the device's texts read out one by one, the configuration written
// back), repeated for 200,000 devices that each report secrets of their own. The resident memory after
// the first 10,000 and after all 200,000 must be the same within 2 MB (counters rss_10k_MB,
// rss_200k_MB, growth_MB): nothing read from a device outlives its session. The reference does the same
// work with nlohmann/json in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "TZeltoJSON.h"

namespace {

constexpr int64_t kSessions = 200000;
constexpr int64_t kEarly = 10000;

// The device's answer to SEND_KAVIXINFO, with its own MAC, Wi-Fi password and token.
std::string Answer(int64_t Device) {
    char text[1024];
    std::snprintf(text, sizeof(text),
                  R"({"result":0,"command":"SEND_KAVIXINFO","content":[{"fabrica":[{"macAddress":)"
                  R"("02:00:00:%02X:%02X:%02X","versaoFirmware":"2.4.1","KavixModelo":1090519297}],)"
                  R"("usuario":[{"wifi_SSID":"Fabrica-IoT","wifi_Senha":"senha-%012lld-secreta",)"
                  R"("DeviceToken":"token-%016llx-%016llx","plat_ServerPort":8443}]}]})",
                  static_cast<int>((Device >> 16) & 0xFF), static_cast<int>((Device >> 8) & 0xFF),
                  static_cast<int>(Device & 0xFF), static_cast<long long>(Device),
                  static_cast<unsigned long long>(Device * 0x9E3779B97F4A7C15ull),
                  static_cast<unsigned long long>(~Device));
    return text;
}

double ResidentMB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

size_t ZeltoSession(const std::string& Text) {
    TZeltoJSON answer;
    TZeltoJSON content;
    TZeltoJSON usuario;
    TZeltoJSON reply;
    answer.LoadFromMemory(Text.c_str());
    size_t read = std::string(answer.GetValue("command")).size();
    content.LoadFromMemory(answer.GetValue("content"));
    usuario.LoadFromMemory(content.GetValue("usuario"));
    for (const char* name : {"wifi_SSID", "wifi_Senha", "DeviceToken"}) {
        const char* value = usuario.GetValue(name);
        read += std::string(value).size();
        reply.Add(name, value);
    }
    reply.EncodeJSON();
    return read + reply.BuffJSON.LenFileData;
}

size_t NlohmannSession(const std::string& Text) {
    const nlohmann::json answer = nlohmann::json::parse(Text);
    size_t read = answer["command"].get<std::string>().size();
    const nlohmann::json& usuario = answer["content"][0]["usuario"][0];
    nlohmann::json reply;
    for (const char* name : {"wifi_SSID", "wifi_Senha", "DeviceToken"}) {
        const std::string value = usuario[name].get<std::string>();
        read += value.size();
        reply[name] = value;
    }
    return read + reply.dump().size();
}

template <typename Session>
void Run(benchmark::State& state, Session session) {
    int64_t device = 0;
    double early = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session(Answer(device)));
        if (++device == kEarly)
            early = ResidentMB();
    }
    const double late = ResidentMB();
    state.counters["rss_10k_MB"] = early;
    state.counters["rss_200k_MB"] = late;
    state.counters["growth_MB"] = late - early;
    state.SetItemsProcessed(state.iterations());
}

void BM_DeviceSessions_Memory(benchmark::State& state) {
    Run(state, ZeltoSession);
}
void BM_DeviceSessions_MemoryNlohmann(benchmark::State& state) {
    Run(state, NlohmannSession);
}

}  // namespace

BENCHMARK(BM_DeviceSessions_Memory)->Iterations(kSessions);
BENCHMARK(BM_DeviceSessions_MemoryNlohmann)->Iterations(kSessions);
