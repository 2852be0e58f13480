/*
 * Builds the program's settings model with a single group, "Server", filled from the device
 * server's own settings table.
 */
#include "TModAppConfig.h"

#include "TZeltoKavixServer.h"

TModAppConfig::TModAppConfig() {
    size_t count = 0;
    const TZeltoAppConfigSetting* settings = TZeltoKavixServer::ServerSettings(&count);
    AddProgramGroup(3, "Server", settings, count);
}

TModAppConfig::~TModAppConfig() = default;

TZeltoAppConfig* TModAppConfig::Create() {
    return new TModAppConfig;
}
