#include "TSimOptions.h"

#include "ToolSupport.h"

#include <cstring>
#include <functional>

namespace {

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
           "                        [--seed S]\n"
           "Plays a current and voltage sensor device on a new pseudo-terminal, whose path is the first\n"
           "line written to standard output.\n";
}

int TSimOptions::Parse(int argc, char** argv, std::string& Error) {
    return ToolSupport::ParseArguments(
        argc, argv, [this](const std::string& Option) { return SetFlag(Option); },
        [this](const std::string& Option, const char* Value) { return SetValue(Option, Value); }, Error);
}

bool TSimOptions::SetFlag(const std::string& Option) {
    bool* flag = Option == "--fast"     ? &Fast
                 : Option == "--noise"  ? &Noise
                 : Option == "--no-ack" ? &NoAck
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
        if (!ToolSupport::ParseNumber(Value, entry.min, entry.max, number))
            return 0;
        entry.set(number);
        return 1;
    }
    return -1;
}
