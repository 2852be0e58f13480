#include "TModAppConfig.h"

#include <iterator>

namespace {

constexpr int32_t kGroup = 3;

// Where the device server listens and what the discovery answer tells the devices.
constexpr TZeltoAppConfigSetting kServer[] = {
    {kGroup, "UDP_BIND_Hostname", ZREG_SZ, "0.0.0.0", 0},
    {kGroup, "UDP_BIND_Port", ZREG_DWORD, nullptr, 4358},
    {kGroup, "UDP_BIND_Enabled", ZREG_DWORD, nullptr, 1},
    {kGroup, "UDP_REDIRECT_Hostname", ZREG_SZ, "", 0},
    {kGroup, "UDP_REDIRECT_Port", ZREG_DWORD, nullptr, 4358},
    {kGroup, "TCP_BIND_Hostname", ZREG_SZ, "localhost", 0},
    {kGroup, "TCP_BIND_Port", ZREG_DWORD, nullptr, 4358},
    {kGroup, "TCP_BIND_Enabled", ZREG_DWORD, nullptr, 1},
    // A device session: how long a command waits for its answer, the pause before another pass over a
    // device whose pass failed, and how many failed passes end its session.
    {kGroup, "SESSION_TimeOutSeg", ZREG_DWORD, nullptr, 30},
    {kGroup, "SESSION_RetryMs", ZREG_DWORD, nullptr, 1000},
    {kGroup, "SESSION_MaxPasses", ZREG_DWORD, nullptr, 3},
};

}  // namespace

TModAppConfig::TModAppConfig() {
    AddProgramGroup(kGroup, "Server", kServer, std::size(kServer));
}

TModAppConfig::~TModAppConfig() = default;

TZeltoAppConfig* TModAppConfig::Create() {
    return new TModAppConfig;
}
