// Test helpers: the other end of an IP connection on loopback, written with plain sockets so that it
// shares nothing with the classes under test. Every wait has a time limit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

// The port a socket is bound to, 0 when there is none.
inline uint16_t TestBoundPort(int Fd) {
    sockaddr_in address{};
    socklen_t len = sizeof(address);
    if (getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return 0;
    return ntohs(address.sin_port);
}

inline sockaddr_in TestLoopbackAddress(uint16_t Port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A TCP port of 127.0.0.1 the kernel chose, kept for the test while the object lives: bound with
// address reuse and never listening, so that no other socket can take it, while a server that turns
// address reuse on (as the device server does) binds and listens on it, and binds it again after a
// stop.
class TestHeldPort {
  public:
    // Port 0: one the kernel chooses. A given port is held only when nothing listens on it.
    explicit TestHeldPort(uint16_t Port = 0) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        const sockaddr_in address = TestLoopbackAddress(Port);
        if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 &&
            bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            port = TestBoundPort(fd);
    }
    ~TestHeldPort() {
        if (fd >= 0)
            close(fd);
    }
    TestHeldPort(const TestHeldPort&) = delete;
    TestHeldPort& operator=(const TestHeldPort&) = delete;

    uint16_t Port() const { return port; }
    // Listens on the port, so that a server's bind to it fails as on a port another program uses.
    bool Listen() { return port != 0 && listen(fd, 1) == 0; }

  private:
    int fd;
    uint16_t port = 0;
};

// True when Fd became readable within LimitMs.
inline bool TestReadable(int Fd, int LimitMs) {
    pollfd entry{Fd, POLLIN, 0};
    return poll(&entry, 1, LimitMs) == 1;
}

class TestLoopbackPeer {
  public:
    // Type: SOCK_STREAM (connected to Port) or SOCK_DGRAM (bound to a port of its own on loopback;
    // Port is where its datagrams go).
    TestLoopbackPeer(int Type, uint16_t Port) : type(Type), to(TestLoopbackAddress(Port)) {
        fd = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
        if (Type == SOCK_STREAM) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            connected = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0;
        } else {
            const sockaddr_in own = TestLoopbackAddress(0);
            connected = bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof(own)) == 0;
        }
    }
    ~TestLoopbackPeer() { Close(); }
    TestLoopbackPeer(const TestLoopbackPeer&) = delete;
    TestLoopbackPeer& operator=(const TestLoopbackPeer&) = delete;

    bool Send(const std::string& Data) const {
        size_t done = 0;
        while (done < Data.size() || (type == SOCK_DGRAM && done == 0 && Data.empty())) {
            const ssize_t sent = sendto(fd, Data.data() + done, Data.size() - done, MSG_NOSIGNAL,
                                        type == SOCK_DGRAM ? reinterpret_cast<const sockaddr*>(&to) : nullptr,
                                        type == SOCK_DGRAM ? sizeof(to) : 0);
            if (sent < 0)
                return false;
            if (type == SOCK_DGRAM)
                return true;
            done += static_cast<size_t>(sent);
        }
        return true;
    }
    // TCP: up to Count bytes, as many as come within LimitMs of each other. UDP: one datagram.
    std::string Receive(size_t Count, int LimitMs = 5000) const {
        std::string data;
        char chunk[65536];
        while (data.size() < Count && TestReadable(fd, LimitMs)) {
            const ssize_t got = recv(fd, chunk, std::min(sizeof(chunk), Count - data.size()), 0);
            if (got <= 0)
                break;
            data.append(chunk, static_cast<size_t>(got));
            if (type == SOCK_DGRAM)
                break;
        }
        return data;
    }
    // True when the other side closed the connection within LimitMs.
    bool SeesClose(int LimitMs = 5000) const {
        char byte;
        return TestReadable(fd, LimitMs) && recv(fd, &byte, 1, 0) == 0;
    }
    void Close() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    uint16_t OwnPort() const { return TestBoundPort(fd); }

    int fd = -1;
    bool connected = false;

  private:
    int type;
    sockaddr_in to;
};
