// The capture tool's configuration: the library's settings plus the group "Captura".
#pragma once

#include "TZeltoAppConfig.h"

class TModAppConfig : public TZeltoAppConfig {
  public:
    TModAppConfig();
    ~TModAppConfig() override;

    // For start-up (TZeltoAppIdentity::CreateConfig).
    static TZeltoAppConfig* Create();
    // The registration of a setting of the group "Captura" (its default), or null.
    static const TZeltoAppConfigSetting* CapturaSetting(const char* NameVariable);
};
