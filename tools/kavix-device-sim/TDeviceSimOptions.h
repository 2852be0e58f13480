// Command-line options of kavix-device-sim.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TDeviceSimOptions {
    // Where the devices go (or, with Discover, where they ask): an IPv4 loopback address only.
    in_addr Server{};
    uint16_t Port = 4358;
    uint32_t Devices = 1;
    uint32_t Concurrency = 1;
    bool Discover = false;
    // Commands the devices fail (answer with FailResult, a JSON value as it is written: 3, "erro",
    // null) or leave unanswered; empty: none.
    std::string FailAt;
    std::string SilentAt;
    std::string FailResult = "3";
    // Texts the devices report instead of their own (member name, the bytes between the quotes as the
    // file has them, escapes and all), from --texts.
    std::vector<std::pair<std::string, std::string>> Texts;
    // Bytes sent before and after every answer.
    std::string Lead;
    std::string Trail;
    bool Split = false;
    uint32_t SlowMs = 0;
    bool Garbage = false;
    bool Oversize = false;
    std::string RecordPath;
    uint32_t Seed = 1;
    // A device that has not ended after this long counts as hung.
    uint32_t TimeoutMs = 60000;

    // 1 when the options are usable, 0 when help was asked, -1 with Error set otherwise.
    int Parse(int argc, char** argv, std::string& Error);
    static const char* Usage();
    // Whether the fleet is told to misbehave: its devices are then expected to be turned away.
    bool Faulty() const { return !FailAt.empty() || !SilentAt.empty() || Garbage || Oversize; }
    // 127.0.0.0/8 without its broadcast address: the only targets the simulator speaks to.
    static bool IsLoopbackUnicast(const in_addr& Address);

  private:
    bool SetFlag(const std::string& Option);
    // 1 set, 0 bad or missing value, -1 no such option.
    int SetValue(const std::string& Option, const char* Value);
    bool SetServer(const char* Value);
    bool SetTexts(const char* Path, std::string& Error);
};
