// The typed application configuration. Start-up creates the program's instance as ZTCNF.
#pragma once

class TZeltoAppConfig {
  public:
    TZeltoAppConfig() = default;
    virtual ~TZeltoAppConfig() = default;
    TZeltoAppConfig(const TZeltoAppConfig&) = delete;
    TZeltoAppConfig& operator=(const TZeltoAppConfig&) = delete;

    // The field's integer, or -1 when there is no such field.
    virtual int GetValueInt(const char* NameVariable) = 0;
};

extern TZeltoAppConfig* ZTCNF;
