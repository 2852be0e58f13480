#include "TDeviceSimOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// The whole text as a number in [Min, Max], else false.
bool ParseNumber(const char* text, uint64_t min, uint64_t max, uint64_t& value) {
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != 0 || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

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
    for (int i = 1; i < argc; i++) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            return 0;
        if (SetFlag(option))
            continue;
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        const int set = SetValue(option, value);
        if (set != 1) {
            Error = set < 0 ? "unknown option " + option : "bad or missing value for " + option;
            if (option == "--server" && set == 0)
                Error += " (only a unicast loopback address such as 127.0.0.1)";
            return -1;
        }
        haveServer = haveServer || option == "--server";
    }
    if (!haveServer) {
        Error = "--server is required";
        return -1;
    }
    if (Concurrency > Devices)
        Concurrency = Devices;
    return 1;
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
    const struct {
        const char* name;
        uint64_t min;
        uint64_t max;
        std::function<void(uint64_t)> set;
    } kNumbers[] = {
        {"--port", 1, 65535, [this](uint64_t n) { Port = static_cast<uint16_t>(n); }},
        {"--devices", 1, 10000000, [this](uint64_t n) { Devices = static_cast<uint32_t>(n); }},
        {"--concurrency", 1, 1000, [this](uint64_t n) { Concurrency = static_cast<uint32_t>(n); }},
        {"--fail-result", 1, INT32_MAX, [this](uint64_t n) { FailResult = static_cast<int32_t>(n); }},
        {"--slow", 0, 600000, [this](uint64_t n) { SlowMs = static_cast<uint32_t>(n); }},
        {"--seed", 0, UINT32_MAX, [this](uint64_t n) { Seed = static_cast<uint32_t>(n); }},
        {"--timeout-ms", 1, 3600000, [this](uint64_t n) { TimeoutMs = static_cast<uint32_t>(n); }},
    };
    for (const auto& entry : kNumbers) {
        if (Option != entry.name)
            continue;
        uint64_t number = 0;
        if (!ParseNumber(Value, entry.min, entry.max, number))
            return 0;
        entry.set(number);
        return 1;
    }
    return -1;
}
