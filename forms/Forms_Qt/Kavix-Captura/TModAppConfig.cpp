/*
 * Registers the group "Captura" with its nine settings and their defaults when the configuration
 * is built, and lets other code look up one of those registrations by name.
 */
#include "TModAppConfig.h"

#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kGroup = 3;

// The window's settings, saved at once whenever one of its controls changes.
constexpr TZeltoAppConfigSetting kCaptura[] = {
    {kGroup, "PORTA_SERIAL", ZREG_SZ, "", 0},
    {kGroup, "ARQUIVO_OUTPUT", ZREG_SZ, "", 0},
    {kGroup, "KAVIX_MODELO", ZREG_DWORD, nullptr, 0},
    {kGroup, "TEMPO_ATUALIZA", ZREG_DWORD, nullptr, 500},
    {kGroup, "QTD_LEITURAS", ZREG_DWORD, nullptr, 30},
    {kGroup, "LER_DIGITAL1", ZREG_DWORD, nullptr, 1},
    {kGroup, "TEMPO_ATUALIZA_DIGITAL1", ZREG_DWORD, nullptr, 200},
    {kGroup, "LER_TENSAO", ZREG_DWORD, nullptr, 1},
    {kGroup, "TENSAO_MAXIMA", ZREG_DWORD, nullptr, 5000},
};

}  // namespace

TModAppConfig::TModAppConfig() {
    AddProgramGroup(kGroup, "Captura", kCaptura, std::size(kCaptura));
}

TModAppConfig::~TModAppConfig() = default;

TZeltoAppConfig* TModAppConfig::Create() {
    return new TModAppConfig;
}

const TZeltoAppConfigSetting* TModAppConfig::CapturaSetting(const char* NameVariable) {
    for (const TZeltoAppConfigSetting& setting : kCaptura) {
        // A null name matches nothing; the pointer returned points into the static table, so it
        // stays valid for the whole run.
        if (NameVariable != nullptr && std::strcmp(setting.NameVariable, NameVariable) == 0)
            return &setting;
    }
    return nullptr;
}
