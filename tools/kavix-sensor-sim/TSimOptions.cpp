#include "TSimOptions.h"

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

bool ParseWave(const char* text, TSimWave& wave) {
    static const struct {
        const char* name;
        TSimWave wave;
    } kWaves[] = {{"ramp", TSimWave::Ramp}, {"sine", TSimWave::Sine}, {"square", TSimWave::Square}};
    for (const auto& entry : kWaves) {
        if (text != nullptr && std::strcmp(text, entry.name) == 0) {
            wave = entry.wave;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* TSimOptions::Usage() {
    return "usage: kavix-sensor-sim [--link PATH] [--full-scale N] [--wave ramp|sine|square] [--fast]\n"
           "                        [--noise] [--invalid-every N] [--count N] [--record FILE] [--no-ack]\n"
           "                        [--seed S] [--keep]\n"
           "Plays a current and voltage sensor device on a new pseudo-terminal, whose path is the first\n"
           "line written to standard output. It ends when the port is closed, unless --keep is given:\n"
           "then it stays, like a device left plugged in, and serves the next opening of the port.\n";
}

int TSimOptions::Parse(int argc, char** argv, std::string& Error) {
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
            return -1;
        }
    }
    return 1;
}

bool TSimOptions::SetFlag(const std::string& Option) {
    bool* flag = Option == "--fast"     ? &Fast
                 : Option == "--noise"  ? &Noise
                 : Option == "--no-ack" ? &NoAck
                 : Option == "--keep"   ? &Keep
                                        : nullptr;
    if (flag != nullptr)
        *flag = true;
    return flag != nullptr;
}

int TSimOptions::SetValue(const std::string& Option, const char* Value) {
    if (Option == "--link" || Option == "--record") {
        if (Value == nullptr || *Value == 0)
            return 0;
        (Option == "--link" ? LinkPath : RecordPath) = Value;
        return 1;
    }
    if (Option == "--wave")
        return ParseWave(Value, Wave) ? 1 : 0;
    const struct {
        const char* name;
        uint64_t max;
        uint64_t min;
        std::function<void(uint64_t)> set;
    } kNumbers[] = {
        {"--full-scale", 65535, 1, [this](uint64_t n) { FullScale = static_cast<uint32_t>(n); }},
        {"--invalid-every", UINT32_MAX, 0, [this](uint64_t n) { InvalidEvery = static_cast<uint32_t>(n); }},
        {"--count", UINT64_MAX, 0, [this](uint64_t n) { Count = n; }},
        {"--seed", UINT32_MAX, 0, [this](uint64_t n) { Seed = static_cast<uint32_t>(n); }},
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
