// Test helpers for the device server: a free loopback port, a device played by hand over a plain
// loopback TCP socket (a TestLoopbackPeer), and a datagram exchange with the discovery service.
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "TZeltoKavixAnswerFrame.h"
#include "TestLoopbackPeer.h"

namespace KavixTest {

constexpr int kWaitMs = 10000;

// A port that is free for both TCP and UDP on 127.0.0.1 right now.
inline uint16_t FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = TestLoopbackAddress(0);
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
    const sockaddr_in address = TestLoopbackAddress(Port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// Whether the UDP port is taken (a bind to it fails).
inline bool UdpTaken(uint16_t Port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = TestLoopbackAddress(Port);
    const bool taken = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0;
    close(fd);
    return taken;
}

// One datagram to the port and the answer, "" when none came in time.
inline std::string Datagram(uint16_t Port, const std::string& Bytes, int WaitMs = kWaitMs) {
    TestLoopbackPeer peer(SOCK_DGRAM, Port);
    peer.Send(Bytes);
    return peer.Receive(65536, WaitMs);
}

// A device played by the test: it reads the server's commands and answers as the test says.
class Device : public TestLoopbackPeer {
  public:
    explicit Device(uint16_t Port) : TestLoopbackPeer(SOCK_STREAM, Port) {}

    bool Connected() const { return connected; }

    // Whether the server has read every byte sent to it so far, within WaitMs: the receive queue of
    // the server's end of this connection, as /proc/net/tcp shows it, is empty.
    bool ServerHasRead(int WaitMs = kWaitMs) const {
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t len = sizeof(local);
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        len = sizeof(remote);
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &len);
        char key[32];
        std::snprintf(key, sizeof(key), "%08X:%04X %08X:%04X", remote.sin_addr.s_addr, ntohs(remote.sin_port),
                      local.sin_addr.s_addr, ntohs(local.sin_port));
        for (int waited = 0; waited <= WaitMs; waited += 5) {
            std::ifstream table("/proc/net/tcp");
            for (std::string line; std::getline(table, line);) {
                const size_t at = line.find(key);
                unsigned state = 0, tx = 0, rx = 0;
                if (at != std::string::npos &&
                    std::sscanf(line.c_str() + at + std::strlen(key), " %x %x:%x", &state, &tx, &rx) == 3 &&
                    rx == 0)
                    return true;
            }
            poll(nullptr, 0, 5);
        }
        return false;
    }

    // The next whole command; "" when the server closed or nothing came in time.
    std::string Command(int WaitMs = kWaitMs) {
        TZeltoKavixAnswerFrame frame;
        std::string text;
        char byte = 0;
        while (TestReadable(fd, WaitMs) && recv(fd, &byte, 1, 0) == 1) {
            text += byte;
            if (frame.Take(reinterpret_cast<const uint8_t*>(&byte), 1))
                return text;
        }
        return "";
    }
    // True when the server closes the connection within the wait, by a close or a reset (after any
    // bytes still waiting).
    bool ClosedByServer(int WaitMs = kWaitMs) {
        char bytes[4096];
        while (TestReadable(fd, WaitMs)) {
            if (recv(fd, bytes, sizeof(bytes), 0) <= 0)
                return true;
        }
        return false;
    }
};

}  // namespace KavixTest
