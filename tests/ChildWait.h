// Test helper: waits for a child process for at most a time limit; a child still running then is
// killed, so that a test fails instead of hanging and leaves nothing behind.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

constexpr int kChildWaitLimitMs = 60000;

// The child's pid once it has ended (its wait status in Status), or -1 when it was still running
// after LimitMs and was killed.
inline pid_t WaitChild(pid_t Pid, int& Status, int LimitMs = kChildWaitLimitMs) {
    Status = 0;
    pid_t waited = 0;
    for (int elapsed = 0; (waited = waitpid(Pid, &Status, WNOHANG)) == 0 && elapsed < LimitMs; elapsed += 5)
        poll(nullptr, 0, 5);
    if (waited != 0)
        return waited;
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
    return -1;
}
