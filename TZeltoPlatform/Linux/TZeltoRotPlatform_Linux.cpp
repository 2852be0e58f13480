// Linux side of the standard routines.
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "TZeltoRotPadroes.h"

int TZeltoRotPlatform::CreateDir(const char* PathName) {
    if (PathName == nullptr)
        return 0;
    return mkdir(PathName, 0777) == 0 ? 1 : 0;
}

const char* TZeltoRotPlatform::GetErrorMessage(uint32_t ErrorCode) {
    thread_local char message[1024];
    char system[768];
    const char* text = strerror_r(static_cast<int>(ErrorCode), system, sizeof(system));
    // glibc answers unknown codes with "Unknown error N": that is no text of the system's.
    if (text == nullptr || text[0] == 0 || std::strncmp(text, "Unknown error", 13) == 0) {
        std::snprintf(message, sizeof(message), "0x%08X", ErrorCode);
    } else {
        std::snprintf(message, sizeof(message), "0x%08X: %s", ErrorCode, text);
    }
    return message;
}

const char* TZeltoRotPlatform::GetLastErrorMessage() {
    return GetErrorMessage(static_cast<uint32_t>(errno));
}

uint32_t TZeltoRotPlatform::CurrentThreadID() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

uint32_t TZeltoRotPlatform::CurrentProcessID() {
    return static_cast<uint32_t>(getpid());
}

void TZeltoRotPlatform::SleepMs(uint32_t Milliseconds) {
    timespec wait{static_cast<time_t>(Milliseconds / 1000),
                  static_cast<long>(Milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

int TZeltoRotPlatform::ShowDebugPlatform(int Level, const char* Text) {
    if (Text == nullptr)
        return 1;
    // openlog keeps the identity pointer: the module name is a constant text of the program.
    static std::mutex identMutex;
    static const char* ident = nullptr;
    const char* name = static_cast<TZeltoRotPadroes*>(this)->myAPP_ModuleName;
    {
        std::lock_guard<std::mutex> lock(identMutex);
        if (ident != name) {
            ident = name;
            openlog(name, LOG_PID, LOG_USER);
        }
    }
    syslog(LOG_DEBUG, "[0x%08X] %s", static_cast<unsigned>(Level), Text);
    return 1;
}

int TZeltoRotPlatform::myAPP_DataHome(TZeltoMemory* Out) {
    if (Out == nullptr)
        return 0;
    const char* home = std::getenv("ZELTO_HOME");
    if (home != nullptr && home[0] != 0)
        return Out->Add(home);
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return Out->AddFormat("%s/zelto", xdg);
    const char* user = std::getenv("HOME");
    if (user == nullptr || user[0] == 0) {
        const passwd* pw = getpwuid(geteuid());
        user = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    return Out->AddFormat("%s/.local/share/zelto", user);
}

namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

int TZeltoRotPlatform::BlockTerminationSignals() {
    const sigset_t set = TerminationSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0 ? 1 : 0;
}

int TZeltoRotPlatform::WaitTerminationSignal() {
    const sigset_t set = TerminationSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}
