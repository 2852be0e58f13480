// Test helpers for the device server: a free loopback port, a device played by hand over a plain
// loopback TCP socket (a TestLoopbackPeer), and a datagram exchange with the discovery service.
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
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
