// Test and benchmark helper: a program run as a child process, its standard output and error going
// to files (or nowhere), with the environment of this process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildWait.h"

// The first line a child writes on the pipe Fd, without its line feed; "" when nothing came within 10 s.
inline std::string ReadFirstLine(int fd) {
    std::string line;
    char c = 0;
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

class ProgramProcess {
  public:
    // With OutFd, standard output goes to that descriptor instead of OutPath.
    explicit ProgramProcess(std::vector<std::string> args, const std::string& outPath = "/dev/null",
                            const std::string& errPath = "/dev/null", int outFd = -1) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        constexpr int kCreate = O_WRONLY | O_CREAT | O_TRUNC;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), kCreate, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), kCreate, 0600);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProgramProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait(0);
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // The exit code once the program has ended, -1 when it did not exit by itself. A program still
    // running after LimitMs is killed (and -1 returned), so that no test waits for ever.
    int Wait(int LimitMs = kChildWaitLimitMs) {
        if (pid <= 0)
            return -1;
        int status = 0;
        const pid_t waited = WaitChild(pid, status, LimitMs);
        pid = -1;
        return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int number) const {
        if (pid > 0)
            kill(pid, number);
    }
    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }

  private:
    pid_t pid = -1;
};
