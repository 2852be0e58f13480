/*
 * Fills TCapturaConfig from the configuration's capture settings, falling back on each setting's
 * registered default, and brings every number inside what its control accepts.
 */
#include "TCapturaConfig.h"

#include "TModAppConfig.h"

namespace {

// A value present in Config wins; otherwise the registered default is used, and 0 when the name is
// not registered at all.
int64_t IntSetting(TZeltoAppConfig* config, const char* name) {
    if (config != nullptr && config->FindField(name) != nullptr)
        return config->GetValueInt(name);
    const TZeltoAppConfigSetting* setting = TModAppConfig::CapturaSetting(name);
    return setting != nullptr ? setting->DefaultInt : 0;
}

std::string TextSetting(TZeltoAppConfig* config, const char* name) {
    if (config != nullptr && config->FindField(name) != nullptr)
        return config->GetValueText(name);
    const TZeltoAppConfigSetting* setting = TModAppConfig::CapturaSetting(name);
    // A registered setting with no default text reads as an empty string.
    return setting != nullptr && setting->DefaultText != nullptr ? setting->DefaultText : "";
}

}  // namespace

void TCapturaConfig::Load(TZeltoAppConfig* Config) {
    PortaSerial = TextSetting(Config, "PORTA_SERIAL");
    ArquivoOutput = TextSetting(Config, "ARQUIVO_OUTPUT");
    const int64_t modelo = IntSetting(Config, "KAVIX_MODELO");
    // The model is not clamped: an out-of-range value such as 7 becomes 0, the first model, rather
    // than 2.
    KavixModelo = RangeModelo.Contains(modelo) ? static_cast<int32_t>(modelo) : 0;
    // Clamped, so a stored period of 10 reads as 30 and one of 9000 reads as 5000.
    TempoAtualiza = RangeTempo.Clamp(IntSetting(Config, "TEMPO_ATUALIZA"));
    QtdLeituras = RangeQtdLeituras.Clamp(IntSetting(Config, "QTD_LEITURAS"));
    // Any nonzero value counts as on and is stored as 1.
    LerDigital1 = IntSetting(Config, "LER_DIGITAL1") != 0 ? 1 : 0;
    TempoAtualizaDigital1 = RangeTempo.Clamp(IntSetting(Config, "TEMPO_ATUALIZA_DIGITAL1"));
    LerTensao = IntSetting(Config, "LER_TENSAO") != 0 ? 1 : 0;
    TensaoMaxima = RangeTensaoMaxima.Clamp(IntSetting(Config, "TENSAO_MAXIMA"));
}
