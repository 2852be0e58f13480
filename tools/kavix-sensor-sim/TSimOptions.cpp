/*
 * Turns the arguments of kavix-sensor-sim into TSimOptions. Parse hands the walk over the
 * arguments to ToolSupport::ParseArguments, which calls SetFlag for options without a value and
 * SetValue for the others. Numeric options are listed with their lowest and highest values for
 * ToolSupport::SetNumberOption.
 */
#include "TSimOptions.h"

#include "ToolSupport.h"

#include <cstring>
#include <functional>

namespace {

// Names match exactly, case included; a null or unknown name returns false and leaves wave
// unchanged.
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
    return ToolSupport::ParseArguments(
        argc, argv, [this](const std::string& Option) { return SetFlag(Option); },
        [this](const std::string& Option, const char* Value) { return SetValue(Option, Value); }, Error);
}

bool TSimOptions::SetFlag(const std::string& Option) {
    // Any other name gives null, so false tells the caller it is not a flag.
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
        // A missing or empty path is a bad value.
        if (Value == nullptr || *Value == 0)
            return 0;
        (Option == "--link" ? LinkPath : RecordPath) = Value;
        return 1;
    }
    if (Option == "--wave")
        return ParseWave(Value, Wave) ? 1 : 0;
    // --full-scale starts at 1, so the top sample, FullScale - 1, is at least 0; 0 for
    // --invalid-every means no invalid readings and 0 for --count no limit.
    const ToolSupport::NumberOption kNumbers[] = {
        {"--full-scale", 1, 65535, [this](uint64_t n) { FullScale = static_cast<uint32_t>(n); }},
        {"--invalid-every", 0, UINT32_MAX, [this](uint64_t n) { InvalidEvery = static_cast<uint32_t>(n); }},
        {"--count", 0, UINT64_MAX, [this](uint64_t n) { Count = n; }},
        {"--seed", 0, UINT32_MAX, [this](uint64_t n) { Seed = static_cast<uint32_t>(n); }},
    };
    return ToolSupport::SetNumberOption(kNumbers, Option, Value);
}
