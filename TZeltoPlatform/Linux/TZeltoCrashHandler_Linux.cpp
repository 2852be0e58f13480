/*
 * Records a crash report when the process gets SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT. Install
 * copies the crash folder, log path and module name into fixed global buffers, opens the log for
 * appending, sets up an alternate signal stack for the calling thread and registers OnFatalSignal
 * for each of the five signals. In the handler only the first faulting thread goes on. It builds
 * its texts in stack buffers (TCrashText) with plain stores and write, sends a banner to stderr
 * and the log, and writes a JSON record to a temporary name that is renamed once flushed. It then
 * restores the default action and raises the signal again. ThreadStack gives each other thread its
 * own alternate stack, since sigaltstack applies only to the calling thread.
 */
#include "TZeltoCrashHandler.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "TZeltoDebug.h"
#include "TZeltoException.h"
#include "TZeltoRotPadroes.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// Prepared by Install, read by the handler.
char gCrashDir[PATH_MAX];
char gLogPath[PATH_MAX];
char gModuleName[256];
int gLogFd = -1;
int gShowWindow = 0;
alignas(16) char gAltStack[kAltStackSize];
// The thread writing the crash, 0 before any fault.
std::atomic<long> gFaultingThread{0};

// A text assembled in place, with nothing but stores: usable inside a signal handler.
template <size_t Size>
class TCrashText {
  public:
    // Text past the buffer's end is dropped without notice; no terminator is kept until Text is
    // called.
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
    // Digits come out least significant first and are copied back in reverse, e.g. 1234 in base 10
    // gives "4321" then "1234". The do-while makes zero print as "0". Callers pass base 10 or 16,
    // and 24 places hold any 64-bit value in either.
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
            // Negating value + 1 keeps INT64_MIN from overflowing: -5 becomes 4, then 5 once
            // converted.
            AddNumber(static_cast<uint64_t>(-(value + 1)) + 1, 10);
            return;
        }
        AddNumber(static_cast<uint64_t>(value), 10);
    }
    // Loops over partial writes and stops on an error or a zero-length write; a negative fd writes
    // nothing, so an unopened log costs nothing.
    void WriteTo(int fd) const {
        size_t done = 0;
        while (fd >= 0 && done < len) {
            const ssize_t n = write(fd, buf + done, len - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // Writes the terminator in place; in a full buffer it replaces the last character, which is
    // lost.
    const char* Text() {
        buf[len < sizeof(buf) ? len : sizeof(buf) - 1] = '\0';
        return buf;
    }

  private:
    char buf[Size];
    size_t len = 0;
};

// A banner or crash file: room for the paths it names and the fields around them.
using TCrashRecord = TCrashText<2 * PATH_MAX + 2048>;
using TCrashPath = TCrashText<PATH_MAX>;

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
    // With no operation in progress but a state saying one was allocated, the last exception call
    // is reported instead, so a null frame means neither is known.
    const TExceptCall* frame = TZeltoException::CurrentExceptCall();
    if (frame == nullptr && state == EXC_HaveAllocatedButDontHaveInUse)
        frame = &TZeltoException::LastExceptionCall();
    return frame;
}

void Banner(TCrashRecord& out, int sig, const siginfo_t* info, const TExceptCall* frame, const char* file) {
    out.Add("\n################################ Ocorreu um sinal fatal ################################\n");
    out.Add("######## Signal..............:[");
    out.AddNumber(static_cast<uint64_t>(sig), 10);
    out.Add(" ");
    out.Add(SignalName(sig));
    out.Add("]\n######## ExceptionAddress....:[0x");
    // The address is shown in hex here, while the JSON record carries it in decimal.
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
void Content(TCrashRecord& out, int sig, const siginfo_t* info, int state, const TExceptCall* frame,
             off_t logEnd) {
    out.Add("{\"ShowWindow\":");
    out.AddSigned(gShowWindow);
    out.Add(",\"StateOfExceptionCall\":");
    out.AddSigned(state);
    out.Add(",\"ExceptionCode\":");
    out.AddNumber(static_cast<uint64_t>(sig), 10);
    out.Add(",\"ExceptionFlags\":");
    // A negative si_code appears as its 32-bit unsigned value.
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
    // -1 when no log is open.
    out.AddSigned(logEnd);
    out.Add(",\"ModuleName\":\"");
    out.AddSafe(gModuleName);
    out.Add("\",\"LogFilePath\":\"");
    out.AddSafe(gLogPath);
    out.Add("\"}");
}

// Another thread already writing the crash: this one waits for the process to end, so the file is
// whole. The same thread faulting again inside the handler ends the process at once.
void WaitForFirstFault(int sig) {
    // On success first stays 0 and this thread owns the crash; on failure first receives the
    // owner's thread id.
    const long self = syscall(SYS_gettid);
    long first = 0;
    if (gFaultingThread.compare_exchange_strong(first, self))
        return;
    // A second fault in the owning thread means the handler itself crashed: the default action
    // ends the process without another report.
    if (first == self) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    // Never returns; the process ends when the owning thread raises its signal again.
    for (;;)
        pause();
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    // Saved because the calls below may change errno; it is restored just before the signal is
    // raised again.
    const int savedErrno = errno;
    WaitForFirstFault(sig);
    const int state = TZeltoException::StateOfExceptionCall();
    const TExceptCall* frame = ShownFrame(state);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Name is folder, "/", prefix, seconds, "-", pid and suffix, e.g. prefix, "100-42" and suffix
    // for second 100 and pid 42.
    TCrashPath path;
    path.Add(gCrashDir);
    path.Add("/");
    path.Add(TZeltoCrashHandler::FilePrefix);
    path.AddNumber(static_cast<uint64_t>(now.tv_sec), 10);
    path.Add("-");
    path.AddNumber(static_cast<uint64_t>(getpid()), 10);
    path.Add(TZeltoCrashHandler::FileSuffix);
    // The record is written under the final name plus WritingSuffix and renamed only after fsync,
    // so the final name never shows a partial file.
    TCrashPath writing;
    writing.Add(path.Text());
    writing.Add(TZeltoCrashHandler::WritingSuffix);
    const char* file = path.Text();

    TCrashRecord banner;
    Banner(banner, sig, info, frame, file);
    banner.WriteTo(STDERR_FILENO);
    banner.WriteTo(gLogFd);
    // Taken after the banner is written, so it marks the log's end including the banner.
    const off_t logEnd = gLogFd >= 0 ? lseek(gLogFd, 0, SEEK_END) : -1;

    // An empty folder means Install refused it. O_EXCL makes the open fail if the name already
    // exists, e.g. a second crash in the same second and pid, and then no record is written.
    const int fd =
        gCrashDir[0] != '\0' ? open(writing.Text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        TCrashRecord content;
        Content(content, sig, info, state, frame, logEnd);
        content.WriteTo(fd);
        fsync(fd);
        close(fd);
        rename(writing.Text(), file);
    }
    // Once this returns, the signal raised again (or the faulting instruction run again) ends the
    // process as the signal's default action does.
    signal(sig, SIG_DFL);
    errno = savedErrno;
    raise(sig);
}

void CopyText(char* to, size_t room, const char* text) {
    // Text longer than room - 1 is cut, and null copies as an empty string; room must be at least
    // 1.
    const size_t len = text != nullptr ? std::min(std::strlen(text), room - 1) : 0;
    std::memcpy(to, text != nullptr ? text : "", len);
    to[len] = '\0';
}

}  // namespace

int TZeltoCrashHandler::Install(const char* CrashDir, const char* LogPath, int ShowWindow,
                                const char* ModuleName) {
    // Cleared first, so any failure below leaves the handler with no folder and no crash files.
    gCrashDir[0] = '\0';
    const size_t dirLength = CrashDir != nullptr ? std::strlen(CrashDir) : 0;
    // MaxNameLength bytes are kept free for the name the handler appends, so folder plus file name
    // always fit in PATH_MAX.
    if (dirLength + MaxNameLength >= sizeof(gCrashDir)) {
        showDEBUG(
            DBG_ERROR, __FILE__, "TZeltoCrashHandler::Install", __LINE__,
            "Pasta de falhas com [%zu] bytes, mais que os [%zu] que cabem: nenhuma falha sera guardada\n",
            dirLength, sizeof(gCrashDir) - MaxNameLength - 1);
    } else if (CrashDir != nullptr && ZTRP.CreatePath(CrashDir, 1)) {
        std::memcpy(gCrashDir, CrashDir, dirLength + 1);
    }
    const int previousLog = gLogFd;
    // The log must already exist, since no O_CREAT is given. The new descriptor is stored before
    // the old one is closed, so gLogFd never holds a closed descriptor.
    gLogFd = LogPath != nullptr && LogPath[0] != '\0' ? open(LogPath, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
    if (previousLog >= 0)
        close(previousLog);
    // The path is recorded only when the log opened, so the report never names a log it could not
    // write.
    CopyText(gLogPath, sizeof(gLogPath), gLogFd >= 0 ? LogPath : "");
    CopyText(gModuleName, sizeof(gModuleName), ModuleName);
    gShowWindow = ShowWindow;

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof(gAltStack);
    // Covers only the calling thread; other threads need a ThreadStack.
    int result = sigaltstack(&stack, nullptr) == 0 ? 1 : 0;
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    // Not reset on entry: a second thread faulting meanwhile must reach the handler and wait there.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No signals are blocked during the handler.
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        result &= sigaction(sig, &action, nullptr) == 0 ? 1 : 0;
    // 1 only when the alternate stack, every registration and a usable crash folder all succeeded.
    return result != 0 && gCrashDir[0] != '\0' ? 1 : 0;
}

// On any failure memory stays null and the thread keeps whatever alternate stack it had.
TZeltoCrashHandler::ThreadStack::ThreadStack() {
    void* pages = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = pages;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(pages, kAltStackSize);
        return;
    }
    memory = pages;
}

TZeltoCrashHandler::ThreadStack::~ThreadStack() {
    if (memory == nullptr)
        return;
    stack_t off{};
    // Disabled before unmapping, so the thread never takes a signal on unmapped memory.
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kAltStackSize);
}
