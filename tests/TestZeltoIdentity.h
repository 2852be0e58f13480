// Test helper: the identity start-up gives both programs, with the module path in the folder Home.
#pragma once

#include <string>

#include "TZeltoRotPadroes.h"

inline void UseTestIdentity(const std::string& Home, int ConfigStore = 1) {
    TZeltoRotPadroes& rp = ZTRP;
    rp.ModulePathBuffer.Clear();
    rp.ModulePathBuffer.Add((Home + "/Kavix").c_str());
    rp.myAPP_ModulePath = rp.ModulePathBuffer.GetText();
    rp.myAPP_ModulePathConfig = rp.ModulePathBuffer.GetText();
    rp.myAPP_VersionInstall = "1.0.1";
    rp.myAPP_ModuleName = "Kavix-Captura";
    rp.myAPP_ProductName = "Kavix";
    rp.myAPP_ModuleRegName = "Kavix";
    rp.myAPP_ConfigStore = ConfigStore;
}
