// What the simulator tools share: reading their options, the monotonic clock and ending on a signal.
#pragma once

#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace ToolSupport {

// The whole text as a number in [Min, Max], else false.
inline bool ParseNumber(const char* text, uint64_t min, uint64_t max, uint64_t& value) {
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

// An option that takes a number in [Min, Max].
struct NumberOption {
    const char* Name;
    uint64_t Min;
    uint64_t Max;
    std::function<void(uint64_t)> Set;
};

// Sets the option of that name from Value: 1 set, 0 bad or missing value, -1 not one of them.
template <size_t N>
int SetNumberOption(const NumberOption (&Options)[N], const std::string& Option, const char* Value) {
    for (const NumberOption& entry : Options) {
        if (Option != entry.Name)
            continue;
        uint64_t number = 0;
        if (!ParseNumber(Value, entry.Min, entry.Max, number))
            return 0;
        entry.Set(number);
        return 1;
    }
    return -1;
}

// Walks the arguments: SetFlag takes an option without a value (true when it knew it), SetValue one
// with the next argument (1 set, 0 bad or missing value, -1 no such option). 1 when all were taken,
// 0 when help was asked, -1 with Error set otherwise.
inline int ParseArguments(int argc, char** argv, const std::function<bool(const std::string&)>& SetFlag,
                          const std::function<int(const std::string&, const char*)>& SetValue,
                          std::string& Error) {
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

inline uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// A descriptor that becomes readable on SIGTERM or SIGINT, which no longer interrupt anything.
inline int TerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        return -1;
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

}  // namespace ToolSupport
