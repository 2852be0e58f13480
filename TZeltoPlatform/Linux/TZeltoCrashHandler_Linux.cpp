#include "../TZeltoCrashHandler.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TZeltoException.h"
#include "TZeltoRotPadroes.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// Prepared by Install, read by the handler.
char gCrashDir[PATH_MAX];
int gLogFd = -1;
int gShowWindow = 0;
alignas(16) char gAltStack[kAltStackSize];

// A text assembled in place, with nothing but stores: usable inside a signal handler.
class TCrashText {
  public:
    void Add(const char* text) {
        for (; text != nullptr && *text != '\0' && len < sizeof(buf); text++)
            buf[len++] = *text;
    }
    // A text inside JSON quotes or a banner: quotes, backslashes and control bytes become ".".
    void AddSafe(const char* text) {
        if (text == nullptr)
            text = "NULL";
        for (; *text != '\0' && len < sizeof(buf); text++)
            buf[len++] =
                (*text == '"' || *text == '\\' || static_cast<unsigned char>(*text) < 0x20) ? '.' : *text;
    }
    void AddNumber(uint64_t value, unsigned base) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0);
        while (n > 0 && len < sizeof(buf))
            buf[len++] = digits[--n];
    }
    void AddSigned(int64_t value) {
        if (value < 0) {
            Add("-");
            AddNumber(static_cast<uint64_t>(-(value + 1)) + 1, 10);
            return;
        }
        AddNumber(static_cast<uint64_t>(value), 10);
    }
    void WriteTo(int fd) const {
        size_t done = 0;
        while (fd >= 0 && done < len) {
            const ssize_t n = write(fd, buf + done, len - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    const char* Text() {
        buf[len < sizeof(buf) ? len : sizeof(buf) - 1] = '\0';
        return buf;
    }

  private:
    char buf[2048];
    size_t len = 0;
};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

// The faulting thread's innermost traced operation, or the last one it entered.
const TExceptCall* ShownFrame(int state) {
    const TExceptCall* frame = TZeltoException::CurrentExceptCall();
    if (frame == nullptr && state == EXC_HaveAllocatedButDontHaveInUse)
        frame = &TZeltoException::LastExceptionCall();
    return frame;
}

void Banner(TCrashText& out, int sig, const siginfo_t* info, const TExceptCall* frame, const char* file) {
    out.Add("\n################################ Ocorreu um sinal fatal ################################\n");
    out.Add("######## Signal..............:[");
    out.AddNumber(static_cast<uint64_t>(sig), 10);
    out.Add(" ");
    out.Add(SignalName(sig));
    out.Add("]\n######## ExceptionAddress....:[0x");
    out.AddNumber(reinterpret_cast<uintptr_t>(info->si_addr), 16);
    out.Add("]\n######## LineNumber..........:[");
    out.AddNumber(frame != nullptr ? frame->LineNumber : 0, 10);
    out.Add("]\n######## FileName............:[");
    out.AddSafe(frame != nullptr ? frame->FileName : nullptr);
    out.Add("]\n######## FuncName............:[");
    out.AddSafe(frame != nullptr ? frame->FuncName : nullptr);
    out.Add("]\n######## CrashFile...........:[");
    out.AddSafe(file);
    out.Add("]\n#######################################################################################\n");
}

// The exception report's content, as the next start sends it, and where the log stood.
void Content(TCrashText& out, int sig, const siginfo_t* info, int state, const TExceptCall* frame,
             off_t logEnd) {
    out.Add("{\"ShowWindow\":");
    out.AddSigned(gShowWindow);
    out.Add(",\"StateOfExceptionCall\":");
    out.AddSigned(state);
    out.Add(",\"ExceptionCode\":");
    out.AddNumber(static_cast<uint64_t>(sig), 10);
    out.Add(",\"ExceptionFlags\":");
    out.AddNumber(static_cast<uint32_t>(info->si_code), 10);
    out.Add(",\"ExceptionAddress\":");
    out.AddNumber(reinterpret_cast<uintptr_t>(info->si_addr), 10);
    if (frame != nullptr) {
        out.Add(",\"File\":\"");
        out.AddSafe(frame->FileName);
        out.Add("\",\"Function\":\"");
        out.AddSafe(frame->FuncName);
        out.Add("\",\"Line\":");
        out.AddNumber(frame->LineNumber, 10);
    }
    out.Add(",\"LogFileEnd\":");
    out.AddSigned(logEnd);
    out.Add("}");
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    const int state = TZeltoException::StateOfExceptionCall();
    const TExceptCall* frame = ShownFrame(state);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    TCrashText path;
    path.Add(gCrashDir);
    path.Add("/");
    path.Add(TZeltoCrashHandler::FilePrefix);
    path.AddNumber(static_cast<uint64_t>(now.tv_sec), 10);
    path.Add("-");
    path.AddNumber(static_cast<uint64_t>(getpid()), 10);
    path.Add(TZeltoCrashHandler::FileSuffix);
    const char* file = path.Text();

    TCrashText banner;
    Banner(banner, sig, info, frame, file);
    banner.WriteTo(STDERR_FILENO);
    banner.WriteTo(gLogFd);
    const off_t logEnd = gLogFd >= 0 ? lseek(gLogFd, 0, SEEK_END) : -1;

    const int fd = gCrashDir[0] != '\0' ? open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        TCrashText content;
        Content(content, sig, info, state, frame, logEnd);
        content.WriteTo(fd);
        fsync(fd);
        close(fd);
    }
    // The handler was reset on entry: once this returns, the signal raised again (or the faulting
    // instruction run again) ends the process as the signal's default action does.
    errno = savedErrno;
    raise(sig);
}

}  // namespace

int TZeltoCrashHandler::Install(const char* CrashDir, const char* LogPath, int ShowWindow) {
    gCrashDir[0] = '\0';
    if (CrashDir != nullptr && std::strlen(CrashDir) < sizeof(gCrashDir) - 64 && ZTRP.CreatePath(CrashDir, 1))
        std::memcpy(gCrashDir, CrashDir, std::strlen(CrashDir) + 1);
    const int previousLog = gLogFd;
    gLogFd = LogPath != nullptr && LogPath[0] != '\0' ? open(LogPath, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
    if (previousLog >= 0)
        close(previousLog);
    gShowWindow = ShowWindow;

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof(gAltStack);
    int result = sigaltstack(&stack, nullptr) == 0 ? 1 : 0;
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        result &= sigaction(sig, &action, nullptr) == 0 ? 1 : 0;
    return result != 0 && gCrashDir[0] != '\0' ? 1 : 0;
}
