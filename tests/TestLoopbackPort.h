// Test helper: a TCP port of 127.0.0.1 that answers nothing. Closed: bound but not listening, so
// a connection is refused at once. Silent: listening but never accepting, so a connection is made
// (by the kernel) and then no answer ever comes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

class TestLoopbackPort {
  public:
    enum class Kind { Closed, Silent };

    explicit TestLoopbackPort(Kind kind) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), len) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0)
            return;
        if (kind == Kind::Silent && listen(fd, 8) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~TestLoopbackPort() {
        if (fd >= 0)
            close(fd);
    }
    TestLoopbackPort(const TestLoopbackPort&) = delete;
    TestLoopbackPort& operator=(const TestLoopbackPort&) = delete;

    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port) + "/request.php"; }

    int port = 0;

  private:
    int fd;
};
