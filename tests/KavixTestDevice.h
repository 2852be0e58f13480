// Test helpers for the device server: a free loopback port, a device played by hand over a plain
// loopback TCP socket, and a datagram exchange with the discovery service. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "TZeltoKavixAnswerFrame.h"

namespace KavixTest {

constexpr int kWaitMs = 10000;

inline sockaddr_in Loopback(uint16_t Port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that is free for both TCP and UDP on 127.0.0.1 right now.
inline uint16_t FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t len = sizeof(address);
        bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &len);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const bool free = bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(udp);
        close(tcp);
        if (free)
            return ntohs(address.sin_port);
    }
    return 0;
}

// Whether something listens on the TCP port.
inline bool Listening(uint16_t Port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(Port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// Whether the UDP port is taken (a bind to it fails).
inline bool UdpTaken(uint16_t Port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = Loopback(Port);
    const bool taken = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0;
    close(fd);
    return taken;
}

// One datagram to the port and the answer, "" when none came in time.
inline std::string Datagram(uint16_t Port, const std::string& Bytes, int WaitMs = kWaitMs) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = Loopback(Port);
    sendto(fd, Bytes.data(), Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    char answer[2048];
    ssize_t got = 0;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, WaitMs) > 0)
        got = recv(fd, answer, sizeof(answer), 0);
    close(fd);
    return got > 0 ? std::string(answer, static_cast<size_t>(got)) : "";
}

// A device played by the test: it reads the server's commands and answers as the test says.
class Device {
  public:
    explicit Device(uint16_t Port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in address = Loopback(Port);
        connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Device() { Close(); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    bool Connected() const { return connected; }

    // The next whole command; "" when the server closed or nothing came in time.
    std::string Command(int WaitMs = kWaitMs) {
        TZeltoKavixAnswerFrame frame;
        std::string text;
        char byte = 0;
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, WaitMs) > 0 && recv(fd, &byte, 1, 0) == 1) {
            text += byte;
            if (frame.Take(reinterpret_cast<const uint8_t*>(&byte), 1))
                return text;
        }
        return "";
    }
    // True when the server closes the connection within the wait (after any bytes still waiting).
    bool ClosedByServer(int WaitMs = kWaitMs) {
        char bytes[4096];
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, WaitMs) > 0) {
            const ssize_t got = recv(fd, bytes, sizeof(bytes), 0);
            if (got <= 0)
                return true;
        }
        return false;
    }
    bool Send(const std::string& Bytes) {
        return send(fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
    }
    void Close() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

  private:
    int fd;
    bool connected = false;
};

}  // namespace KavixTest
