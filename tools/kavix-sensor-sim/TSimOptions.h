// Command-line options of kavix-sensor-sim.
#pragma once

#include <cstdint>
#include <string>

enum class TSimWave { Ramp, Sine, Square };

struct TSimOptions {
    std::string LinkPath;
    uint32_t FullScale = 4096;
    TSimWave Wave = TSimWave::Ramp;
    bool Fast = false;
    bool Noise = false;
    uint32_t InvalidEvery = 0;
    uint64_t Count = 0;
    std::string RecordPath;
    bool NoAck = false;
    bool Keep = false;
    uint32_t Seed = 1;

    // 1 when the options are usable, 0 when help was asked, -1 with Error set otherwise.
    int Parse(int argc, char** argv, std::string& Error);
    static const char* Usage();

  private:
    bool SetFlag(const std::string& Option);
    // 1 set, 0 bad or missing value, -1 no such option.
    int SetValue(const std::string& Option, const char* Value);
};
