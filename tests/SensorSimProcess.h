// Test and benchmark helper: kavix-sensor-sim as a child process, and the device's records.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ProgramProcess.h"

class SensorSimProcess {
  public:
    // Starts the simulator with Args and reads the slave path it prints first (empty when it did not
    // start). Its standard error goes nowhere.
    explicit SensorSimProcess(const std::vector<std::string>& args)
        : piped(pipe2(out, O_CLOEXEC) == 0),
          process(WithProgram(args), "/dev/null", "/dev/null", piped ? out[1] : -1) {
        if (!piped)
            return;
        close(out[1]);
        Path = ReadFirstLine(out[0]);
        close(out[0]);
    }

    // The exit status once the simulator has ended, -1 when it did not exit normally.
    int Wait() { return process.Wait(); }
    void Signal(int number) const { process.Signal(number); }

    // The 7-byte command record: command, reading period, digital switch and period, voltage switch.
    static std::string Command(uint8_t code, uint16_t periodMs = 0) {
        return std::string{static_cast<char>(code),
                           static_cast<char>(periodMs & 0xFF),
                           static_cast<char>(periodMs >> 8),
                           0,
                           0,
                           0,
                           1};
    }

    std::string Path;

  private:
    static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
        std::vector<std::string> all{KAVIX_SENSOR_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    int out[2] = {-1, -1};
    bool piped;
    ProgramProcess process;
};
