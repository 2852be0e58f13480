// kavix-device-sim: a fleet of simulated networked devices for tests, demos and benchmarks. Each
// device connects to the production server on this computer's loopback interface, answers its
// commands as a device would (or misbehaves as asked) and ends when the server closes the session.
// Prints a summary; exits 0 when every device ended as expected, 1 otherwise, 2 on bad usage.
#include <cstdio>
#include <string>

#include "TDeviceSimOptions.h"
#include "TSimFleet.h"
#include "ToolSupport.h"

int main(int argc, char** argv) {
    TDeviceSimOptions options;
    std::string error;
    const int parsed = options.Parse(argc, argv, error);
    if (parsed <= 0) {
        if (parsed < 0)
            std::fprintf(stderr, "kavix-device-sim: %s\n", error.c_str());
        std::fputs(TDeviceSimOptions::Usage(), parsed < 0 ? stderr : stdout);
        return parsed < 0 ? 2 : 0;
    }
    FILE* record = nullptr;
    if (!options.RecordPath.empty() && (record = std::fopen(options.RecordPath.c_str(), "we")) == nullptr) {
        std::perror(options.RecordPath.c_str());
        return 1;
    }
    const int stopFd = ToolSupport::TerminationSignals();
    TSimFleet fleet(options, record);
    if (options.Discover && !fleet.Discover(error)) {
        std::fprintf(stderr, "kavix-device-sim: %s\n", error.c_str());
        return 1;
    }
    const TSimFleetReport report = fleet.Run(stopFd);
    report.Print(stdout);
    bool complete = true;
    if (record != nullptr && (std::ferror(record) != 0 || std::fclose(record) != 0)) {
        std::fprintf(stderr, "kavix-device-sim: the record %s is incomplete\n", options.RecordPath.c_str());
        complete = false;
    }
    if (!report.AsExpected)
        std::fprintf(stderr, "kavix-device-sim: not every device ended as expected\n");
    return report.AsExpected && complete ? 0 : 1;
}
