// Test helper: a pseudo-terminal whose slave side the port under test opens by its path, while the
// test plays the other end on the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <string>

class TestPty {
  public:
    TestPty() {
        char name[PATH_MAX] = {};
        termios raw{};
        cfmakeraw(&raw);
        int slave = -1;
        if (openpty(&master, &slave, name, &raw, nullptr) != 0)
            return;
        // Only the port under test holds the slave side, so that its close is the line's close.
        close(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        Path = name;
    }
    ~TestPty() { CloseMaster(); }
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    bool Send(const std::string& bytes) const {
        return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives within WaitMs, up to Max bytes; stops early once Max bytes came.
    std::string Receive(size_t max, int waitMs = 5000) const {
        std::string got;
        char block[4096];
        pollfd fd{master, POLLIN, 0};
        while (got.size() < max && poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN) != 0) {
            const ssize_t n = read(master, block, std::min(sizeof(block), max - got.size()));
            if (n <= 0)
                break;
            got.append(block, static_cast<size_t>(n));
        }
        return got;
    }
    // The line's settings as the slave side has them.
    termios Settings() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    void CloseMaster() {
        if (master >= 0)
            close(master);
        master = -1;
    }

    int master = -1;
    std::string Path;
};
