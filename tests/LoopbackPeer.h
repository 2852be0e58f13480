// Test helpers for the servers on loopback: a datagram exchange, and a socket that holds a port so
// that a server cannot bind it. Everything stays on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "TestLoopbackPeer.h"

inline sockaddr_in LoopbackAddress(int Port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Holds a loopback port (bound, and listening for TCP) while it lives; Port 0 takes a free one.
class LoopbackPortHolder {
  public:
    explicit LoopbackPortHolder(int Type, int Port = 0) {
        fd = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
        sockaddr_in address = LoopbackAddress(Port);
        socklen_t len = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            (Type == SOCK_STREAM && listen(fd, 1) != 0) ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~LoopbackPortHolder() {
        if (fd >= 0)
            close(fd);
    }
    LoopbackPortHolder(const LoopbackPortHolder&) = delete;
    LoopbackPortHolder& operator=(const LoopbackPortHolder&) = delete;

    int Port() const { return port; }

  private:
    int fd = -1;
    int port = 0;
};

// Sends Text as one datagram to 127.0.0.1:Port and returns the answer ("" when none came within
// WaitMs).
inline std::string DatagramExchange(int Port, const std::string& Text, int WaitMs = 5000) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(Port);
    std::string answer;
    if (fd >= 0 && sendto(fd, Text.data(), Text.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                          sizeof(address)) == static_cast<ssize_t>(Text.size())) {
        pollfd wait{fd, POLLIN, 0};
        char buffer[2048];
        if (poll(&wait, 1, WaitMs) == 1) {
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got > 0)
                answer.assign(buffer, static_cast<size_t>(got));
        }
    }
    if (fd >= 0)
        close(fd);
    return answer;
}
