/*
 * Builds the web service's settings record. Register declares the WebInfo group, its settings and
 * the byte defaults before the configuration is read. Load first resets the record to the built-in
 * defaults and reads DO_NOT_TRACK. It then copies the configuration fields that reports carry, and
 * only when the group exists in the configuration does it read the address, the three byte values,
 * the report switch and the time limit. Byte values are taken only at their exact length, and a
 * time limit outside 1 to 3600 falls back to 15 seconds.
 */
#include "TZeltoWebInfoSettings.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "TZeltoAppConfig.h"

namespace {

constexpr const char* kName = "TZeltoWebInfoSettings::Load";

// Each entry gives a group, a name, a store type, a text default and a number default. The byte
// entries carry no default here; Register fills them in once the variables exist.
constexpr TZeltoAppConfigSetting kWebSettings[] = {
    {WEB_GROUP, "WEB_URL", ZREG_SZ, TZeltoWebInfoSettings::kDefaultURL, 0},
    {WEB_GROUP, "WEB_KeyEnvelope", ZREG_BINARY, nullptr, 0},
    {WEB_GROUP, "WEB_IVEnvelope", ZREG_BINARY, nullptr, 0},
    {WEB_GROUP, "WEB_KeyHistory", ZREG_BINARY, nullptr, 0},
    {WEB_GROUP, "WEB_ReportEnabled", ZREG_DWORD, nullptr, 1},
    {WEB_GROUP, "WEB_TimeoutSec", ZREG_DWORD, nullptr, 15},
};

// A value counts as set when it is present, not empty and not "0". So DO_NOT_TRACK=1 or
// DO_NOT_TRACK=yes switches reports off, while DO_NOT_TRACK=0 or an empty value leaves them on.
bool DoNotTrackSet() {
    const char* value = std::getenv("DO_NOT_TRACK");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

TZeltoWebInfoSettings::TZeltoWebInfoSettings() : URL(kDefaultURL) {
    std::memcpy(KeyEnvelope, kDefaultKeyEnvelope, sizeof(KeyEnvelope));
    std::memcpy(IVEnvelope, kDefaultIVEnvelope, sizeof(IVEnvelope));
    std::memcpy(KeyHistory, kDefaultKeyHistory, sizeof(KeyHistory));
}

int TZeltoWebInfoSettings::Register(TZeltoAppConfig* Config) {
    Config->SetGrupoName(WEB_GROUP, "WebInfo");
    if (!Config->SetVariables(kWebSettings, std::size(kWebSettings)))
        return 0;
    // Byte settings start empty: their defaults are filled in before the store is read.
    Config->SetValueData("WEB_KeyEnvelope", kDefaultKeyEnvelope, sizeof(kDefaultKeyEnvelope));
    Config->SetValueData("WEB_IVEnvelope", kDefaultIVEnvelope, sizeof(kDefaultIVEnvelope));
    return Config->SetValueData("WEB_KeyHistory", kDefaultKeyHistory, sizeof(kDefaultKeyHistory));
}

void TZeltoWebInfoSettings::Load(TZeltoAppConfig* Config) {
    *this = TZeltoWebInfoSettings();
    DoNotTrack = DoNotTrackSet() ? 1 : 0;
    if (Config == nullptr)
        return;
    // This is set before the group check, so a configuration without WebInfo still passes its own
    // fields to the reports.
    HasConfig = 1;
    AppPath = Config->GetValueText("AppPath");
    TimeZoneHour = Config->GetValueInt("RTC_TimeZone_Hour");
    LogEnabled = Config->GetValueInt("LOG_Enabled");
    ExceptReportEnabled = Config->GetValueInt("EXC_ReportEnabled");
    ReportMemSize = Config->GetValueInt("EXC_ReportMemSize");
    if (Config->FindField("WEB_URL") == nullptr)
        return;  // a configuration made without the group keeps the defaults
    URL = Config->GetValueText("WEB_URL");
    LoadBytes(Config, "WEB_KeyEnvelope", KeyEnvelope, sizeof(KeyEnvelope));
    LoadBytes(Config, "WEB_IVEnvelope", IVEnvelope, sizeof(IVEnvelope));
    LoadBytes(Config, "WEB_KeyHistory", KeyHistory, sizeof(KeyHistory));
    ReportEnabled = Config->GetValueInt("WEB_ReportEnabled");
    TimeoutSec = Config->GetValueInt("WEB_TimeoutSec");
    // For example, 0, -5 or 7200 all become 15, while 1 and 3600 are kept.
    if (TimeoutSec <= 0 || TimeoutSec > 3600) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "WEB_TimeoutSec=[%d] fora de 1 a 3600, usando 15\n",
                  TimeoutSec);
        TimeoutSec = 15;
    }
}

// A key of the wrong length would seal reports the service cannot open: the default stays.
void TZeltoWebInfoSettings::LoadBytes(TZeltoAppConfig* Config, const char* Name, uint8_t* Out, uint32_t Len) {
    uint32_t stored = 0;
    const char* data = Config->GetValueData(Name, &stored);
    // Only an exact length is copied. A longer or shorter stored value leaves Out as Load's reset
    // put it, which is the built-in default.
    if (stored == Len) {
        std::memcpy(Out, data, Len);
        return;
    }
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
              "%s com [%u] bytes, esperado [%u]: usando o valor padrao\n", Name, stored, Len);
}
