// Test fixture helper: a fresh temporary folder that is ZELTO_HOME while the object lives. The
// previous ZELTO_HOME comes back when it ends, and so does the process-wide clock offset, which
// loading a configuration sets.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Linux/TZeltoRegistry_Linux.h"
#include "TZeltoRotPadroes.h"
#include "TestTempDir.h"
#include "TestZeltoIdentity.h"

class TestZeltoHome : public TestTempDir {
  public:
    TestZeltoHome() : timeZone(ZTRP.TimeZoneUTC_Sec) {
        if (const char* old = std::getenv("ZELTO_HOME"))
            previous = old;
        setenv("ZELTO_HOME", path.c_str(), 1);
    }
    ~TestZeltoHome() {
        ZTRP.TimeZoneUTC_Sec = timeZone;
        if (previous) {
            setenv("ZELTO_HOME", previous->c_str(), 1);
        } else {
            unsetenv("ZELTO_HOME");
        }
    }

    // The identity start-up gives both programs, with the module path inside this folder.
    void UseIdentity(int ConfigStore = 1) const { UseTestIdentity(path, ConfigStore); }

    // The bytes of a value in the settings store under HKEY_LOCAL_MACHINE, read around the
    // classes under test; "<no key>" or "<missing>" when there is none.
    static std::string Stored(const char* KeyPath, const char* Name) {
        TZeltoRegistry_Linux reg;
        TZeltoRegistryKey* key = nullptr;
        if (reg.OpenKey(ZREG_HKEY_LOCAL_MACHINE, KeyPath, ZREG_KEY_READ, &key) != 0)
            return "<no key>";
        uint32_t len = 0;
        std::string data = "<missing>";
        if (reg.QueryValue(key, Name, nullptr, nullptr, &len) == 0) {
            data.assign(len, '\0');
            reg.QueryValue(key, Name, nullptr, data.data(), &len);
        }
        reg.CloseKey(key);
        return data;
    }

    // Writes a value into the settings store, as an operator would before a program starts.
    static void Store(const char* KeyPath, const char* Name, uint32_t Type, const std::string& Data) {
        TZeltoRegistry_Linux reg;
        TZeltoRegistryKey* key = nullptr;
        ASSERT_EQ(reg.CreateKey(ZREG_HKEY_LOCAL_MACHINE, KeyPath, ZREG_KEY_READ_WRITE, &key), 0);
        EXPECT_EQ(reg.SetValue(key, Name, Type, Data.data(), static_cast<uint32_t>(Data.size())), 0);
        reg.CloseKey(key);
    }

  private:
    std::optional<std::string> previous;
    int32_t timeZone;
};
