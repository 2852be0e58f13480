// Arbitrary values in the settings store, read back by the capture tool's configuration as start-up
// reads them. The input is a list of entries (setting, type, length, bytes), each written raw into
// the setting's key; the paths and the log switch are left alone, since they make start-up create
// folders and files. A number must read as its stored bytes, zero-extended, when it has at most four
// of them and lies in the setting's range, and as its default otherwise; a text as its bytes up to the first
// zero; and the capture settings must come out inside what the window's controls accept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "FuzzFolder.h"
#include "Linux/TZeltoRegistry_Linux.h"
#include "TCapturaConfig.h"
#include "TModAppConfig.h"
#include "TestZeltoIdentity.h"

namespace {

struct TSetting {
    const char* name;
    const char* key;
    uint32_t type;
    int32_t defaultInt;
    // A stored number outside its range reads as the default.
    int32_t minInt = INT32_MIN;
    int32_t maxInt = INT32_MAX;
};

constexpr TSetting kSettings[] = {
    {"RTC_TimeZone_Hour", "SOFTWARE\\Zelto\\Kavix", ZREG_DWORD, -3, -12, 14},
    {"VersionInstall", "SOFTWARE\\Zelto\\Kavix", ZREG_SZ, 0},
    {"LOG_Level", "SOFTWARE\\Zelto\\Kavix\\Log", ZREG_DWORD, static_cast<int32_t>(0xF000010Fu)},
    {"LOG_TypeOut", "SOFTWARE\\Zelto\\Kavix\\Log", ZREG_DWORD, 1},
    {"LOG_HeadInfo", "SOFTWARE\\Zelto\\Kavix\\Log", ZREG_DWORD, 5},
    {"EXC_ReportMemSize", "SOFTWARE\\Zelto\\Kavix\\Except", ZREG_DWORD, 10240},
    {"EXC_ReportHeadInfo", "SOFTWARE\\Zelto\\Kavix\\Except", ZREG_DWORD, 0x81},
    {"PORTA_SERIAL", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_SZ, 0},
    {"ARQUIVO_OUTPUT", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_SZ, 0},
    {"KAVIX_MODELO", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 0},
    {"TEMPO_ATUALIZA", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 500},
    {"QTD_LEITURAS", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 30},
    {"LER_DIGITAL1", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 1},
    {"TEMPO_ATUALIZA_DIGITAL1", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 200},
    {"LER_TENSAO", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 1},
    {"TENSAO_MAXIMA", "SOFTWARE\\Zelto\\Kavix\\Captura", ZREG_DWORD, 5000},
};
constexpr uint32_t kTypes[] = {ZREG_SZ, ZREG_BINARY, ZREG_DWORD, 0, 7, 0xFFFFFFFFu};

void Store(TZeltoRegistry_Linux& Registry, const char* Key, const char* Name, uint32_t Type,
           const std::string& Bytes) {
    TZeltoRegistryKey* key = nullptr;
    if (Registry.CreateKey(ZREG_HKEY_LOCAL_MACHINE, Key, ZREG_KEY_READ_WRITE, &key) != 0 ||
        Registry.SetValue(key, Name, Type, Bytes.data(), static_cast<uint32_t>(Bytes.size())) != 0)
        std::abort();
    Registry.CloseKey(key);
}

int32_t ExpectedNumber(const TSetting& Setting, const std::string& Bytes) {
    if (Bytes.size() > 4)
        return Setting.defaultInt;
    uint32_t number = 0;
    for (size_t i = 0; i < Bytes.size(); i++)
        number |= static_cast<uint32_t>(static_cast<uint8_t>(Bytes[i])) << (8 * i);
    const auto value = static_cast<int32_t>(number);
    return value < Setting.minInt || value > Setting.maxInt ? Setting.defaultInt : value;
}

bool InsideTheControls(const TCapturaConfig& Settings) {
    return TCapturaConfig::RangeModelo.Contains(Settings.KavixModelo) &&
           TCapturaConfig::RangeTempo.Contains(Settings.TempoAtualiza) &&
           TCapturaConfig::RangeTempo.Contains(Settings.TempoAtualizaDigital1) &&
           TCapturaConfig::RangeQtdLeituras.Contains(Settings.QtdLeituras) &&
           TCapturaConfig::RangeTensaoMaxima.Contains(Settings.TensaoMaxima);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 4096)
        return 0;
    static const bool once = (UseTestIdentity(FuzzFolder()), true);
    (void)once;
    RemoveFuzzStore();
    // The last value written for each setting.
    std::map<size_t, std::string> written;
    {
        TZeltoRegistry_Linux registry;
        Store(registry, "SOFTWARE\\Zelto\\Kavix", "AppPath", ZREG_SZ, FuzzFolder() + "/Kavix" + '\0');
        Store(registry, "SOFTWARE\\Zelto\\Kavix\\Log", "LOG_Enabled", ZREG_DWORD, std::string(4, '\0'));
        for (size_t at = 0; at + 3 <= Size;) {
            const size_t which = Data[at] % std::size(kSettings);
            const uint32_t type = kTypes[Data[at + 1] % std::size(kTypes)];
            const size_t len = std::min<size_t>(Data[at + 2] % 64, Size - at - 3);
            const std::string bytes(reinterpret_cast<const char*>(Data + at + 3), len);
            at += 3 + len;
            Store(registry, kSettings[which].key, kSettings[which].name, type, bytes);
            written[which] = bytes;
        }
    }
    TModAppConfig config;
    for (const auto& [which, bytes] : written) {
        const TSetting& setting = kSettings[which];
        if (setting.type == ZREG_DWORD && config.GetValueInt(setting.name) != ExpectedNumber(setting, bytes))
            std::abort();
        if (setting.type == ZREG_SZ && std::strcmp(config.GetValueText(setting.name), bytes.c_str()) != 0)
            std::abort();
    }
    TCapturaConfig settings;
    settings.Load(&config);
    if (!InsideTheControls(settings))
        std::abort();
    return 0;
}
