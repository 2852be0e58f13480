// The simulated fleet: up to Concurrency devices connected at once over loopback TCP, each playing
// its TSimKavixDevice, all driven by one poll loop; and the summary of how they ended.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TDeviceSimOptions.h"

struct TSimFleetReport {
    uint32_t Devices = 0;
    uint32_t Provisioned = 0;
    uint32_t Failed = 0;
    // How each device ended: provisioned, turned away (the server closed it first), refused (no
    // connection), hung (still open at its time limit), broken (a socket error).
    std::map<std::string, uint32_t> Outcomes;
    // The results the devices answered with, as written, and how often.
    std::map<std::string, uint32_t> Results;
    // Devices configured with a text other than the one they reported.
    uint32_t WrittenBackWrong = 0;
    double ElapsedSeconds = 0;
    std::vector<double> SessionMs;
    // Every device ended as the options make expected, and none got a text back other than it sent.
    bool AsExpected = false;

    double SessionsPerSecond() const { return ElapsedSeconds > 0 ? Devices / ElapsedSeconds : 0; }
    // The session time below which Fraction of the sessions ended (0.5, 0.99).
    double SessionPercentileMs(double Fraction) const;
    void Print(FILE* Out) const;
};

class TSimFleet {
  public:
    // Record, when not null, gets one JSON line per device.
    TSimFleet(const TDeviceSimOptions& Options, FILE* Record);
    ~TSimFleet();
    TSimFleet(const TSimFleet&) = delete;
    TSimFleet& operator=(const TSimFleet&) = delete;

    // Asks the server where to connect (discovery on loopback); false with Error set when it does
    // not answer or names an address that is not loopback.
    bool Discover(std::string& Error);
    // Plays every device; StopFd (or -1), when readable, ends the run early.
    TSimFleetReport Run(int StopFd = -1);

  private:
    struct Device;
    bool Start(uint32_t Index);
    void Service(Device& Device, short Events);
    bool Flush(Device& Device);
    void Finish(Device& Device, const char* Outcome);
    int WaitMs() const;

    const TDeviceSimOptions& options;
    FILE* record;
    sockaddr_in target{};
    std::vector<std::unique_ptr<Device>> active;
    TSimFleetReport report;
};
