// Test and benchmark helper: idle TCP connections to 127.0.0.1:Port that never send a byte, held open
// while the object lives (a connection the server closed at once still counts as opened).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "TestLoopbackPeer.h"

class IdleConnections {
  public:
    IdleConnections(int Port, int Count) {
        const sockaddr_in address = TestLoopbackAddress(static_cast<uint16_t>(Port));
        for (int i = 0; i < Count; i++) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
                fds.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
    }
    ~IdleConnections() {
        for (int fd : fds)
            close(fd);
    }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;
    size_t Opened() const { return fds.size(); }

  private:
    std::vector<int> fds;
};
