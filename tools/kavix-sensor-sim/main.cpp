// kavix-sensor-sim: a current and voltage sensor device on a pseudo-terminal, for tests, demos and
// users without the hardware. It ends on SIGTERM or SIGINT, or when the PC side closes the port after
// having spoken to it (with --keep it then waits for the next opening instead); with --count it stops
// sending after that many readings and then waits for one of those, so that the reader gets every
// reading before the line goes away.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "TSimDevice.h"
#include "TSimOptions.h"
#include "TSimTerminal.h"
#include "ToolSupport.h"

namespace {

// Every wait ends after this long at the latest, whatever it waits for.
constexpr int kWaitLimitMs = 1000;
// Readings are queued in blocks of about this size when they are due faster than the reader takes them.
constexpr size_t kQueueBytes = 4096;

using ToolSupport::NowMs;

class TSimLoop {
  public:
    TSimLoop(TSimTerminal& Terminal, TSimDevice& Device, FILE* Record, int SignalFd, bool Keep)
        : terminal(Terminal), device(Device), record(Record), signalFd(SignalFd), keep(Keep) {}

    // Runs until a signal or the PC's hang-up (without Keep); 0 then, 1 on a system failure.
    int Run() {
        for (;;) {
            QueueDueReadings();
            pollfd fds[2] = {
                {terminal.Master(), static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                {signalFd, POLLIN, 0}};
            if (poll(fds, 2, WaitMs()) < 0 && errno != EINTR)
                return Fail("poll");
            if (fds[1].revents != 0)
                return 0;
            // Once the PC has spoken, a hang-up (or a failed read) means it closed the port.
            bool closed = terminal.SlaveReleased() && (fds[0].revents & POLLHUP) != 0;
            if (!closed && (fds[0].revents & POLLIN) != 0 && !TakeInput()) {
                if (!terminal.SlaveReleased())
                    return Fail("read");
                closed = true;
            }
            if (closed) {
                if (!WaitForNextOpening())
                    return 0;
                continue;
            }
            if ((fds[0].revents & POLLOUT) != 0 && !SendPending())
                return Fail("write");
        }
    }

  private:
    void QueueDueReadings() {
        const uint64_t now = NowMs();
        while (pending.size() < kQueueBytes && device.MsUntilReading(now) == 0)
            device.AppendReading(now, pending);
    }

    int WaitMs() {
        if (!pending.empty())
            return kWaitLimitMs;
        // Idle: what was recorded so far becomes visible to whoever watches the file.
        if (record != nullptr)
            std::fflush(record);
        const int64_t due = device.MsUntilReading(NowMs());
        return due < 0 || due > kWaitLimitMs ? kWaitLimitMs : static_cast<int>(due);
    }

    // The PC closed the port. With Keep the device stays, as one left plugged in does: it holds the
    // line until the next opening. False when the run ends instead.
    bool WaitForNextOpening() {
        if (!keep)
            return false;
        std::string error;
        if (!terminal.HoldSlave(error)) {
            std::fprintf(stderr, "kavix-sensor-sim: %s\n", error.c_str());
            return false;
        }
        device.Reset();
        pending.clear();
        std::fprintf(stderr, "kavix-sensor-sim: port closed; waiting for the next opening\n");
        return true;
    }

    bool TakeInput() {
        uint8_t bytes[256];
        const ssize_t got = read(terminal.Master(), bytes, sizeof(bytes));
        if (got <= 0)
            return got < 0 && (errno == EAGAIN || errno == EINTR);
        device.Receive(bytes, static_cast<size_t>(got), NowMs(), pending);
        if (device.HeardFromPC())
            terminal.ReleaseSlave();
        return true;
    }

    bool SendPending() {
        const ssize_t written = write(terminal.Master(), pending.data(), pending.size());
        if (written > 0)
            pending.erase(0, static_cast<size_t>(written));
        return written > 0 || errno == EAGAIN || errno == EINTR;
    }

    int Fail(const char* what) {
        std::perror(what);
        return 1;
    }

    TSimTerminal& terminal;
    TSimDevice& device;
    FILE* record;
    int signalFd;
    bool keep;
    std::string pending;
};

}  // namespace

int main(int argc, char** argv) {
    TSimOptions options;
    std::string error;
    const int parsed = options.Parse(argc, argv, error);
    if (parsed <= 0) {
        if (parsed < 0)
            std::fprintf(stderr, "kavix-sensor-sim: %s\n", error.c_str());
        std::fputs(TSimOptions::Usage(), parsed < 0 ? stderr : stdout);
        return parsed < 0 ? 2 : 0;
    }
    const int signalFd = ToolSupport::TerminationSignals();
    TSimTerminal terminal;
    if (signalFd < 0 || !terminal.Create(error) ||
        (!options.LinkPath.empty() && !terminal.Link(options.LinkPath, error))) {
        std::fprintf(stderr, "kavix-sensor-sim: %s\n",
                     signalFd < 0 ? "cannot take the signals" : error.c_str());
        return 1;
    }
    FILE* record = nullptr;
    if (!options.RecordPath.empty() && (record = std::fopen(options.RecordPath.c_str(), "we")) == nullptr) {
        std::perror(options.RecordPath.c_str());
        return 1;
    }
    std::printf("%s\n", terminal.SlavePath().c_str());
    std::fflush(stdout);

    TSimDevice device(options, record);
    int result = TSimLoop(terminal, device, record, signalFd, options.Keep).Run();
    if (record != nullptr && (std::ferror(record) != 0 || std::fclose(record) != 0)) {
        std::fprintf(stderr, "kavix-sensor-sim: the record %s is incomplete\n", options.RecordPath.c_str());
        result = 1;
    }
    std::fprintf(stderr, "kavix-sensor-sim: %llu readings sent\n",
                 static_cast<unsigned long long>(device.ReadingsSent()));
    return result;
}
