// Test and benchmark helper: kavix-sensor-sim as a child process, and the device's records.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

class SensorSimProcess {
  public:
    // Starts the simulator with Args and reads the slave path it prints first (empty when it did not
    // start). Its standard error goes nowhere.
    explicit SensorSimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> all{KAVIX_SENSOR_SIM_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        Path = FirstLine(out[0]);
        close(out[0]);
    }
    ~SensorSimProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait();
        }
    }
    SensorSimProcess(const SensorSimProcess&) = delete;
    SensorSimProcess& operator=(const SensorSimProcess&) = delete;

    // The exit status once the simulator has ended, -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        const pid_t waited = pid > 0 ? waitpid(pid, &status, 0) : -1;
        pid = -1;
        return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int number) const {
        if (pid > 0)
            kill(pid, number);
    }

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

    pid_t pid = -1;
    std::string Path;

  private:
    static std::string FirstLine(int fd) {
        std::string line;
        char c = 0;
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
};
