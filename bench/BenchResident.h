// Benchmark helper: a memory figure of this process from /proc/self/status, in MB ("VmRSS:" the
// resident memory now, "VmHWM:" its peak).
#pragma once

#include <fstream>
#include <string>

inline double ProcStatusMb(const char* Name) {
    std::ifstream status("/proc/self/status");
    const std::string name(Name);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0)
            return std::stod(line.substr(name.size())) / 1024.0;
    }
    return 0;
}
