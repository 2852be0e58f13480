#include "TZeltoSerial_Linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "TZeltoStopwatch.h"

namespace {

constexpr short kLineFault = POLLERR | POLLHUP | POLLNVAL;

// The kernel creates ttyS nodes for UARTs that are not there; those report the type 0 (unknown).
bool IsRealUart(const std::string& name) {
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    return static_cast<bool>(type >> value) && value != 0;
}

// The number after Prefix when Name is Prefix followed by digits only, else -1.
long DeviceNumber(const char* name, const char* prefix) {
    const size_t len = std::strlen(prefix);
    if (std::strncmp(name, prefix, len) != 0 || name[len] == 0 || std::strlen(name + len) > 6)
        return -1;
    for (const char* p = name + len; *p != 0; p++) {
        if (*p < '0' || *p > '9')
            return -1;
    }
    return std::strtol(name + len, nullptr, 10);
}

struct FoundPort {
    size_t group;
    long number;
    std::string path;
};

std::vector<FoundPort> ScanDev() {
    static const char* const kGroups[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"};
    std::vector<FoundPort> found;
    DIR* dev = opendir("/dev");
    if (dev == nullptr)
        return found;
    while (const dirent* entry = readdir(dev)) {
        for (size_t g = 0; g < std::size(kGroups); g++) {
            const long number = DeviceNumber(entry->d_name, kGroups[g]);
            if (number < 0 || (g == 0 && !IsRealUart(entry->d_name)))
                continue;
            found.push_back({g, number, std::string("/dev/") + entry->d_name});
        }
    }
    closedir(dev);
    std::sort(found.begin(), found.end(), [](const FoundPort& a, const FoundPort& b) {
        return a.group != b.group ? a.group < b.group : a.number < b.number;
    });
    return found;
}

void AppendExtraPorts(std::vector<std::string>& paths) {
    const char* extra = std::getenv("ZELTO_SERIAL_EXTRA");
    if (extra == nullptr)
        return;
    const std::string list(extra);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string path = list.substr(start, end - start);
        struct stat info {};
        if (!path.empty() && stat(path.c_str(), &info) == 0 &&
            std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
        start = end + 1;
    }
}

}  // namespace

TZeltoSerial_Linux::TZeltoSerial_Linux() {
    // Without it a wait cannot be cut short by Close; it still ends at its own time limit.
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TZeltoSerial_Linux::~TZeltoSerial_Linux() {
    Close_Platform();
    if (wakeFd >= 0)
        close(wakeFd);
}

std::string TZeltoSerial_Linux::PortPath_Platform(int PortNumber) {
    const std::string variable = "ZELTO_SERIAL_PORT" + std::to_string(PortNumber);
    const char* mapped = std::getenv(variable.c_str());
    if (mapped != nullptr && mapped[0] != 0)
        return mapped;
    if (PortNumber < 1 || PortNumber > 256)
        return "";
    return "/dev/ttyS" + std::to_string(PortNumber - 1);
}

std::vector<std::string> TZeltoSerial_Linux::ListPorts_Platform() {
    std::vector<std::string> paths;
    for (const FoundPort& port : ScanDev())
        paths.push_back(port.path);
    AppendExtraPorts(paths);
    return paths;
}

int TZeltoSerial_Linux::Open_Platform(const char* Path) {
    // Non-blocking: the open must not wait for a carrier, and every wait goes through poll().
    const int opened = open(Path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0)
        return 0;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(opened);
        errno = error;
        return 0;
    }
    // Also keeps out openers that do not use flock. A file that is no terminal refuses it; the
    // state read that follows reports that.
    ioctl(opened, TIOCEXCL);
    aheadPos = aheadLen = 0;
    LineErrors = 0;
    fd = opened;
    return 1;
}

int TZeltoSerial_Linux::SetRaw_Platform() {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return 0;
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    // One byte satisfies a read, so an empty non-blocking read says EAGAIN and a hung-up line says 0.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0 ? 1 : 0;
}

int TZeltoSerial_Linux::SetLine_Platform(int BaudRate) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return 0;
    const speed_t speed = BaudRate == 1200 ? B1200 : BaudRate == 9600 ? B9600 : B115200;
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8;
    return tcsetattr(fd, TCSANOW, &settings) == 0 ? 1 : -1;
}

void TZeltoSerial_Linux::Close_Platform() {
    const int closing = fd.exchange(-1);
    if (closing < 0)
        return;
    // The mark lives on the device, not on this descriptor: another holder of it would keep it set.
    ioctl(closing, TIOCNXCL);
    close(closing);
    aheadPos = aheadLen = 0;
}

int TZeltoSerial_Linux::PollPort(short Events, int WaitMs) {
    TZeltoStopwatch waited;
    waited.Start();
    const int limitMs = WaitMs;
    for (;;) {
        pollfd fds[2] = {{fd, Events, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, WaitMs);
        if (ready < 0 && errno != EINTR)
            return -2;
        if (ready > 0) {
            if (fds[1].revents != 0)
                return -1;
            LineErrors = fds[0].revents & kLineFault;
            return 1;
        }
        if (ready == 0)
            return 0;
        // A signal cut the wait short: wait for the rest of the time.
        if (WaitMs >= 0)
            WaitMs =
                static_cast<int>(std::max<int64_t>(0, limitMs - static_cast<int64_t>(waited.GetElapsed())));
    }
}

int TZeltoSerial_Linux::Write_Platform(const uint8_t* Data, int Len, int WaitMs) {
    for (;;) {
        const ssize_t written = write(fd, Data, static_cast<size_t>(Len));
        if (written > 0)
            return static_cast<int>(written);
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        const int ready = PollPort(POLLOUT, WaitMs);
        if (ready == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (ready == -1) {
            errno = ECANCELED;
            return -1;
        }
        if (ready == -2)
            return -1;
        if (LineErrors != 0) {
            errno = EIO;
            return -1;
        }
    }
}

int TZeltoSerial_Linux::InputWaiting_Platform() {
    if (aheadPos < aheadLen)
        return 1;
    pollfd port{fd, POLLIN, 0};
    const int ready = poll(&port, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : -2;
    if ((port.revents & kLineFault) != 0) {
        LineErrors = port.revents;
        return -1;
    }
    return (port.revents & POLLIN) != 0 ? 1 : 0;
}

int TZeltoSerial_Linux::Read_Platform(uint8_t* Dest, int Max) {
    if (Max <= 0)
        return 0;
    if (aheadPos == aheadLen) {
        // A large request goes straight to the caller's buffer; small ones are served from the block.
        const bool direct = static_cast<size_t>(Max) >= sizeof(ahead);
        const ssize_t got =
            read(fd, direct ? Dest : ahead, direct ? static_cast<size_t>(Max) : sizeof(ahead));
        if (got == 0) {
            errno = EIO;
            return -1;
        }
        if (got < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        if (direct)
            return static_cast<int>(got);
        aheadPos = 0;
        aheadLen = static_cast<int>(got);
    }
    const int count = std::min(Max, aheadLen - aheadPos);
    std::memcpy(Dest, ahead + aheadPos, static_cast<size_t>(count));
    aheadPos += count;
    return count;
}

int TZeltoSerial_Linux::WaitInput_Platform(int WaitMs) {
    if (aheadPos < aheadLen)
        return 1;
    const int ready = PollPort(POLLIN, WaitMs);
    // A failed poll is left to the next query of the line, which reports it.
    return ready == -2 ? 1 : ready;
}

void TZeltoSerial_Linux::DiscardInput_Platform() {
    aheadPos = aheadLen = 0;
    if (fd >= 0)
        tcflush(fd, TCIFLUSH);
}

void TZeltoSerial_Linux::Interrupt_Platform() {
    if (wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeFd, &one, sizeof(one));
}

void TZeltoSerial_Linux::ClearInterrupt_Platform() {
    if (wakeFd < 0)
        return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = read(wakeFd, &count, sizeof(count));
}
