#include "TDeviceSimOptions.h"

#include "ToolSupport.h"

#include <arpa/inet.h>

#include <cstring>
#include <functional>

namespace {

bool IsCommand(const char* text) {
    return text != nullptr &&
           (std::strcmp(text, "SEND_KAVIXINFO") == 0 || std::strcmp(text, "SET_CONFIG_FABRICA") == 0 ||
            std::strcmp(text, "RESTART") == 0);
}

}  // namespace

const char* TDeviceSimOptions::Usage() {
    return "usage: kavix-device-sim --server 127.0.0.1 [--port 4358] [--devices N] [--concurrency C]\n"
           "                        [--discover] [--fail-at CMD] [--silent-at CMD] [--fail-result R]\n"
           "                        [--split] [--slow MS] [--garbage] [--oversize] [--record FILE]\n"
           "                        [--seed S] [--timeout-ms MS]\n"
           "Plays N networked devices, C at a time, against a production server on this computer's\n"
           "loopback interface. CMD is SEND_KAVIXINFO, SET_CONFIG_FABRICA or RESTART. Exits 0 when every\n"
           "device ended as expected: provisioned, or with a fault option turned away by the server.\n";
}

bool TDeviceSimOptions::IsLoopbackUnicast(const in_addr& Address) {
    const uint32_t host = ntohl(Address.s_addr);
    return (host >> 24) == 127 && host != 0x7FFFFFFFu;
}

bool TDeviceSimOptions::SetServer(const char* Value) {
    in_addr address{};
    if (Value == nullptr || inet_pton(AF_INET, Value, &address) != 1 || !IsLoopbackUnicast(address))
        return false;
    Server = address;
    return true;
}

int TDeviceSimOptions::Parse(int argc, char** argv, std::string& Error) {
    bool haveServer = false;
    const int parsed = ToolSupport::ParseArguments(
        argc, argv, [this](const std::string& Option) { return SetFlag(Option); },
        [this, &haveServer](const std::string& Option, const char* Value) {
            haveServer = haveServer || Option == "--server";
            return SetValue(Option, Value);
        },
        Error);
    if (parsed == 1 && !haveServer) {
        Error = "--server is required";
        return -1;
    }
    if (parsed < 0 && Error.find("--server") != std::string::npos)
        Error += " (only a unicast loopback address such as 127.0.0.1)";
    Concurrency = Concurrency > Devices ? Devices : Concurrency;
    return parsed;
}

bool TDeviceSimOptions::SetFlag(const std::string& Option) {
    bool* flag = Option == "--discover"   ? &Discover
                 : Option == "--split"    ? &Split
                 : Option == "--garbage"  ? &Garbage
                 : Option == "--oversize" ? &Oversize
                                          : nullptr;
    if (flag != nullptr)
        *flag = true;
    return flag != nullptr;
}

int TDeviceSimOptions::SetValue(const std::string& Option, const char* Value) {
    if (Option == "--server")
        return SetServer(Value) ? 1 : 0;
    if (Option == "--fail-at" || Option == "--silent-at") {
        if (!IsCommand(Value))
            return 0;
        (Option == "--fail-at" ? FailAt : SilentAt) = Value;
        return 1;
    }
    if (Option == "--record") {
        if (Value == nullptr || *Value == 0)
            return 0;
        RecordPath = Value;
        return 1;
    }
    const ToolSupport::NumberOption kNumbers[] = {
        {"--port", 1, 65535, [this](uint64_t n) { Port = static_cast<uint16_t>(n); }},
        {"--devices", 1, 10000000, [this](uint64_t n) { Devices = static_cast<uint32_t>(n); }},
        {"--concurrency", 1, 1000, [this](uint64_t n) { Concurrency = static_cast<uint32_t>(n); }},
        {"--fail-result", 1, INT32_MAX, [this](uint64_t n) { FailResult = static_cast<int32_t>(n); }},
        {"--slow", 0, 600000, [this](uint64_t n) { SlowMs = static_cast<uint32_t>(n); }},
        {"--seed", 0, UINT32_MAX, [this](uint64_t n) { Seed = static_cast<uint32_t>(n); }},
        {"--timeout-ms", 1, 3600000, [this](uint64_t n) { TimeoutMs = static_cast<uint32_t>(n); }},
    };
    return ToolSupport::SetNumberOption(kNumbers, Option, Value);
}
