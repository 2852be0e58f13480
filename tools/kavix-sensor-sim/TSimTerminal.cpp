/*
 * Owns a pseudo-terminal pair and an optional symbolic link to its slave side. Create opens the
 * pair in raw mode, Link points a path at the slave, HoldSlave and ReleaseSlave keep or drop the
 * simulator's own slave descriptor, and the destructor undoes each of these.
 */
#include "TSimTerminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The target of the link at Path, or "" when there is none.
std::string LinkTarget(const std::string& path) {
    char target[PATH_MAX];
    // readlink writes no NUL, so the returned length marks the end; an error or an empty result
    // gives "".
    const ssize_t len = readlink(path.c_str(), target, sizeof(target) - 1);
    return len > 0 ? std::string(target, static_cast<size_t>(len)) : std::string();
}

}  // namespace

TSimTerminal::~TSimTerminal() {
    // The link is removed only while it still points at this terminal, so a link that another run
    // has pointed elsewhere stays.
    if (!linkPath.empty() && LinkTarget(linkPath) == slavePath)
        unlink(linkPath.c_str());
    ReleaseSlave();
    if (master >= 0)
        close(master);
}

bool TSimTerminal::Create(std::string& Error) {
    char name[PATH_MAX] = {};
    termios raw{};
    cfmakeraw(&raw);
    // Raw bytes at 115200, with the modem lines ignored and the receiver on.
    raw.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&raw, B115200);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        Error = SystemError("openpty");
        return false;
    }
    slavePath = name;
    // Close-on-exec keeps both descriptors out of programs started from this process.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        Error = SystemError("fcntl");
        return false;
    }
    return true;
}

bool TSimTerminal::Link(const std::string& Path, std::string& Error) {
    if (symlink(slavePath.c_str(), Path.c_str()) == 0) {
        linkPath = Path;
        return true;
    }
    // Any error other than an existing path ends the call.
    if (errno != EEXIST) {
        Error = SystemError(("cannot create the link " + Path).c_str());
        return false;
    }
    struct stat existing {};
    // Only an existing symbolic link is replaced; a file or directory at Path is left alone.
    if (lstat(Path.c_str(), &existing) != 0 || !S_ISLNK(existing.st_mode)) {
        Error = Path + " exists and is not a symbolic link";
        return false;
    }
    // Replaced in one step, so that the path never points at nothing.
    const std::string fresh = Path + ".new." + std::to_string(getpid());
    // The process id in the temporary name keeps it apart from other runs.
    if (symlink(slavePath.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), Path.c_str()) != 0) {
        Error = SystemError(("cannot replace the link " + Path).c_str());
        unlink(fresh.c_str());
        return false;
    }
    linkPath = Path;
    return true;
}

bool TSimTerminal::HoldSlave(std::string& Error) {
    if (slave >= 0)
        return true;
    // EBUSY counts as success with slave still -1, so a later call tries again.
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        if (errno == EBUSY)
            return true;
        Error = SystemError(("cannot open " + slavePath).c_str());
        return false;
    }
    // Drops input already waiting on the slave side.
    tcflush(slave, TCIFLUSH);
    return true;
}

void TSimTerminal::ReleaseSlave() {
    if (slave >= 0)
        close(slave);
    // Setting -1 means repeat calls, and the destructor's call, close nothing more.
    slave = -1;
}
