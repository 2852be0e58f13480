// Linux side of the standard routines.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Linux/TZeltoElfFile_Linux.h"
#include "Linux/TZeltoMachineFacts_Linux.h"
#include "TZeltoLogText.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

int TZeltoRotPlatform::CreateDir(const char* PathName) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoRotPlatform::CreateDir", "<%s PathName=[%s]>\n",
                PathName != nullptr ? PathName : "NULL");
    const int result = PathName != nullptr && mkdir(PathName, 0777) == 0 ? 1 : 0;
    // The caller tells why it failed from errno, which the leave line must not change.
    const int error = errno;
    trace.Leave(result);
    errno = error;
    return result;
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
    // A closed terminal or a dropped remote session ends the program as cleanly as a stop.
    sigaddset(&set, SIGHUP);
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

namespace {

constexpr const char kUnknown[] = "Unknow";

// A machine fact that is read again while it is empty: the read failed, or the machine has no such
// name (no domain). Created on first use and never freed, since callers keep the returned text.
struct TRetriedFact {
    std::mutex lock;
    TZeltoMemory text;
    bool everRead = false;
};

// Read(trace, std::string*) gives the fact, false when it could not be read. A filled buffer is
// never written again, so its text stays valid for every caller; while it is empty the answer is a
// constant text instead, since the next read may move the buffer's storage.
template <typename Reader>
const char* RetriedFact(TRetriedFact& Fact, const char* FuncName, Reader&& Read) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, FuncName, "<%s>\n");
    const char* result = nullptr;
    trace.Run([&] {
        std::lock_guard<std::mutex> guard(Fact.lock);
        if (Fact.text.LenFileData == 0) {
            std::string value;
            if (Read(trace, &value)) {
                Fact.everRead = true;
                Fact.text.Add(value.c_str());
            }
        }
        if (Fact.text.LenFileData > 0) {
            result = Fact.text.GetText();
        } else {
            result = Fact.everRead ? "" : nullptr;
        }
    });
    trace.Leave();
    return result;
}

// The domain part of a canonical host name: what follows its first dot, none for an address.
std::string DomainOf(const char* CanonicalName) {
    in6_addr address;
    if (inet_pton(AF_INET, CanonicalName, &address) == 1 || inet_pton(AF_INET6, CanonicalName, &address) == 1)
        return {};
    const char* dot = std::strchr(CanonicalName, '.');
    return dot != nullptr ? std::string(dot + 1) : std::string();
}

// Into a caller's buffer of at least INET_ADDRSTRLEN bytes, when one is given.
void CopyAddress(char* Out, const char* Text) {
    if (Out != nullptr)
        std::memcpy(Out, Text, std::strlen(Text) + 1);
}

struct TAddrInfoFree {
    void operator()(addrinfo* List) const { freeaddrinfo(List); }
};
using TAddrInfoList = std::unique_ptr<addrinfo, TAddrInfoFree>;

// getaddrinfo's result code; List holds the answers on success.
int Resolve(const char* Name, int Family, int Flags, TAddrInfoList* List) {
    addrinfo hints{};
    hints.ai_family = Family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = Flags;
    addrinfo* answers = nullptr;
    const int rc = getaddrinfo(Name, nullptr, &hints, &answers);
    List->reset(rc == 0 ? answers : nullptr);
    return rc;
}

// The version texts keep the low byte of each of the three numbers they show.
struct TVersionText {
    TVersionText(uint32_t First, uint32_t Second, uint32_t Third) {
        std::snprintf(Text, sizeof(Text), "%d.%d.%d", static_cast<int>(First & 0xFF),
                      static_cast<int>(Second & 0xFF), static_cast<int>(Third & 0xFF));
    }
    char Text[sizeof("255.255.255")];
};

void SetVersionText(TZeltoMemory* Out, const TVersionText& Version) {
    Out->Clear();
    Out->Add(Version.Text);
}

// The Win32 attribute bits the file facts keep: directory, read-only (the owner may not write),
// otherwise "normal".
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;

uint32_t AttributesOf(mode_t Mode) {
    uint32_t attributes = 0;
    if (S_ISDIR(Mode))
        attributes |= kAttributeDirectory;
    if ((Mode & S_IWUSR) == 0)
        attributes |= kAttributeReadOnly;
    return attributes != 0 ? attributes : kAttributeNormal;
}

struct TFileStat {
    mode_t Mode = 0;
    TZeltoFileTime Creation{};
    TZeltoFileTime Access{};
    TZeltoFileTime Write{};
};

TZeltoFileTime FileTimeOf(const statx_timestamp& Time) {
    return ZeltoFileTimeFromUnix(Time.tv_sec, Time.tv_nsec);
}

TZeltoFileTime FileTimeOf(const timespec& Time) {
    return ZeltoFileTimeFromUnix(Time.tv_sec, static_cast<uint32_t>(Time.tv_nsec));
}

// The creation time is the birth time where the file system keeps one, else the last status change.
bool StatFile(const char* FileName, TFileStat* Out) {
    struct statx sx {};
    if (statx(AT_FDCWD, FileName, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        Out->Mode = sx.stx_mode;
        Out->Creation = FileTimeOf((sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime : sx.stx_ctime);
        Out->Access = FileTimeOf(sx.stx_atime);
        Out->Write = FileTimeOf(sx.stx_mtime);
        return true;
    }
    // Kernels and sandboxes without statx still answer stat.
    struct stat st {};
    if (stat(FileName, &st) != 0)
        return false;
    Out->Mode = st.st_mode;
    Out->Creation = FileTimeOf(st.st_ctim);
    Out->Access = FileTimeOf(st.st_atim);
    Out->Write = FileTimeOf(st.st_mtim);
    return true;
}

// The version note of a regular file; false for anything else or a file without one.
bool LoadVersionedElf(const char* FileName, TZeltoElfFile_Linux* Elf) {
    return Elf->Load(FileName) == 1 && Elf->HasVersion;
}

// What the ELF header says of a file that carries a version.
void SetBinaryFacts(const TZeltoElfFile_Linux& Elf, TFileInfo* Info) {
    // A position-independent program is a shared object with an interpreter; a library has none.
    const bool app = Elf.Type == ET_EXEC || (Elf.Type == ET_DYN && Elf.HasInterpreter);
    const bool library = Elf.Type == ET_REL || (Elf.Type == ET_DYN && !Elf.HasInterpreter);
    Info->IsDebug = Elf.HasDebugInfo ? 1 : 0;
    Info->IsApp = app ? 1 : 0;
    Info->IsLibrary = library ? 1 : 0;
    Info->BinaryBits = 0;
    if (app)
        Info->BinaryBits = Elf.ElfClass == ELFCLASS64 ? 64 : 32;
}

// Dotted text and "localhost" need no name service: answered here, they work on a machine without one.
bool LiteralIPv4(const char* Name, char* Text) {
    in_addr address{};
    if (strcasecmp(Name, "localhost") == 0) {
        address.s_addr = htonl(INADDR_LOOPBACK);
    } else if (inet_pton(AF_INET, Name, &address) != 1) {
        return false;
    }
    return inet_ntop(AF_INET, &address, Text, INET_ADDRSTRLEN) != nullptr;
}

// The first IPv4 address of a name, through the system's resolver.
bool ResolveIPv4(const TZeltoTrace& trace, const char* Name, char* Text) {
    TAddrInfoList answers;
    const int rc = Resolve(Name, AF_INET, 0, &answers);
    if (rc != 0) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha ao recuperar GetHostByName ERRO=[%s]\n", gai_strerror(rc));
        return false;
    }
    if (answers->ai_family != AF_INET || answers->ai_addr == nullptr) {
        ZELTO_LOG(trace, DBG_ERROR, "Nome resolvido é de tipo diferente de AF_INET, h_addrtype=[%d]\n",
                  answers->ai_family);
        return false;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(answers->ai_addr);
    return inet_ntop(AF_INET, &address->sin_addr, Text, INET_ADDRSTRLEN) != nullptr;
}

// poll() with the time limit kept across interruptions; Limit < 0 waits without one.
int PollWithLimit(pollfd* Fds, nfds_t Count, int64_t Limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(Limit, 0));
    int timeout = static_cast<int>(std::min<int64_t>(Limit, INT_MAX));
    for (;;) {
        const int ready = poll(Fds, Count, timeout);
        if (ready >= 0 || errno != EINTR)
            return ready;
        if (Limit < 0)
            continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
    }
}

}  // namespace

const char* TZeltoRotPlatform::myPC_HostName() {
    static TRetriedFact& fact = *new TRetriedFact;
    return RetriedFact(fact, "TZeltoRotPlatform::myPC_HostName", [](TZeltoTrace& trace, std::string* Out) {
        char name[256] = {};
        if (gethostname(name, sizeof(name) - 1) != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na gethostname, LenTmp=[%d]\n",
                      static_cast<int>(sizeof(name)));
            return false;
        }
        *Out = name;
        return true;
    });
}

const char* TZeltoRotPlatform::myPC_UserName() {
    static TRetriedFact& fact = *new TRetriedFact;
    return RetriedFact(fact, "TZeltoRotPlatform::myPC_UserName", [](TZeltoTrace& trace, std::string* Out) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na getpwuid, LenTmp=[%d]\n", static_cast<int>(buffer.size()));
            return false;
        }
        *Out = found->pw_name;
        return true;
    });
}

const char* TZeltoRotPlatform::myPC_WorkGroup() {
    static TRetriedFact& fact = *new TRetriedFact;
    return RetriedFact(fact, "TZeltoRotPlatform::myPC_WorkGroup", [&](TZeltoTrace& trace, std::string* Out) {
        const char* host = myPC_HostName();
        if (host == nullptr || host[0] == 0)
            return false;
        // The own name is answered by /etc/hosts (or the resolver's own-host module) first.
        TAddrInfoList answers;
        const int rc = Resolve(host, AF_UNSPEC, AI_CANONNAME, &answers);
        if (rc != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na getaddrinfo AI_CANONNAME, ERRO=[%s]\n", gai_strerror(rc));
            return false;
        }
        const char* canonical = answers->ai_canonname != nullptr ? answers->ai_canonname : host;
        *Out = DomainOf(canonical);
        return true;
    });
}

const char* TZeltoRotPlatform::myPC_Version_OS() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPlatform::myPC_Version_OS", "<%s>\n");
    static TZeltoMemory& text = *new TZeltoMemory;
    static std::once_flag once;
    trace.Run([&] {
        std::call_once(once, [&] {
            text.Add(kUnknown);
            std::string prettyName;
            std::string versionId;
            const bool haveRelease = TZeltoMachineFacts_Linux().ReadOSRelease(&prettyName, &versionId) == 1;
            if (!haveRelease)
                ZELTO_LOG(trace, DBG_ERROR, "Falha ao abrir '/etc/os-release'\n");
            utsname kernel{};
            const bool haveKernel = uname(&kernel) == 0;
            if (!haveKernel)
                ZELTO_LOG(trace, DBG_ERROR, "Falha na uname\n");
            if (!haveRelease && !haveKernel)
                return;
            // Distribution name, its version, then the kernel's release and build, at most 99 bytes each.
            text.Clear();
            text.AddFormat("%.99s %.99s / %.99s.%.99s", prettyName.c_str(), versionId.c_str(),
                           haveKernel ? kernel.release : "", haveKernel ? kernel.version : "");
        });
    });
    trace.Leave();
    return text.GetText();
}

int TZeltoRotPlatform::myPC_GetDiskInfo(int SeqDisk, TZeltoDiskInfo* DiskInfo) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPlatform::myPC_GetDiskInfo",
                "<%s SeqDisk=[%d] DiskInfo=[%p]>\n", SeqDisk, static_cast<void*>(DiskInfo));
    int result = 0;
    trace.Run([&] {
        if (DiskInfo == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, DiskInfo=[%p]\n", static_cast<void*>(DiskInfo));
            return;
        }
        const TZeltoMachineFacts_Linux facts;
        std::string disk;
        const int error = facts.FindDisk(SeqDisk, &disk);
        if (error != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha no 'scandir' do DiskFileName=[%s] errno=[%d]\n",
                      TZeltoMachineFacts_Linux::kBlockDir, error);
            return;
        }
        if (facts.ReadDisk(disk, DiskInfo) != 1) {
            const int readError = errno;
            ZELTO_LOG(trace, DBG_ERROR, "Falha no 'read' do DiskFileName=[%s/%s] errno=[%d]\n",
                      TZeltoMachineFacts_Linux::kBlockDir, disk.c_str(), readError);
            return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoRotPlatform::myPC_GetCPUInfo(int SeqCPU, TZeltoCPUInfo* CPUInfo) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPlatform::myPC_GetCPUInfo", "<%s SeqCPU=[%d] CPUInfo=[%p]>\n",
                SeqCPU, static_cast<void*>(CPUInfo));
    int result = 0;
    trace.Run([&] {
        if (CPUInfo == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, CPUInfo=[%p]\n", static_cast<void*>(CPUInfo));
            return;
        }
        if (TZeltoMachineFacts_Linux().ReadCPU(CPUInfo) != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao abrir '/proc/cpuinfo'\n");
            return;
        }
        ZELTO_LOG(trace, DBG_DATA, "myPC_GetCPUInfo: CPU_Name=[%s] CPU_Identifier=[%s]\n",
                  TZeltoLogText(CPUInfo->CPU_Name).c_str(), TZeltoLogText(CPUInfo->CPU_Identifier).c_str());
        result = 1;
    });
    return trace.Leave(result);
}

const char* TZeltoRotPlatform::myAPP_InstanceFileName(int IncludePath) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPlatform::myAPP_InstanceFileName", "<%s IncludePath=[%d]>\n",
                IncludePath);
    static TZeltoMemory& path = *new TZeltoMemory;
    static TZeltoMemory& name = *new TZeltoMemory;
    static std::once_flag once;
    trace.Run([&] {
        std::call_once(once, [&] {
            char link[PATH_MAX];
            const ssize_t len = readlink("/proc/self/exe", link, sizeof(link));
            // A full buffer may be a cut path: better none than the wrong file.
            if (len <= 0 || static_cast<size_t>(len) >= sizeof(link)) {
                ZELTO_LOG(trace, DBG_ERROR, "Falha na readlink, LenTmp=[%d]\n",
                          static_cast<int>(sizeof(link)));
                return;
            }
            path.Add(link, static_cast<uint32_t>(len));
            static_cast<TZeltoRotPadroes*>(this)->FileNameFromPath(path.GetText(), &name);
        });
    });
    trace.Leave();
    return IncludePath != 0 ? path.GetText() : name.GetText();
}

const char* TZeltoRotPlatform::GetAppVersion_FileName(const char* FileNameToGetVersion) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPlatform::GetAppVersion_FileName",
                "<%s FileNameToGetVersion=[%s]>\n",
                FileNameToGetVersion != nullptr ? FileNameToGetVersion : "NULL");
    // One per thread, so that a text is never rewritten under a reader on another thread.
    thread_local char version[sizeof(TVersionText::Text)];
    std::snprintf(version, sizeof(version), "%s", kUnknown);
    trace.Run([&] {
        if (FileNameToGetVersion == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, FileNameToGetVersion=[%p]\n",
                      static_cast<const void*>(FileNameToGetVersion));
            return;
        }
        TZeltoElfFile_Linux elf;
        if (!LoadVersionedElf(FileNameToGetVersion, &elf))
            return;
        // Major, minor and patch: the version the file facts, the title and the reports give too
        // (the fourth number in place of the patch would show 1.0.1.0 as 1.0.0).
        std::snprintf(version, sizeof(version), "%s",
                      TVersionText(elf.Version[0], elf.Version[1], elf.Version[2]).Text);
    });
    trace.Leave();
    return version;
}

int TZeltoRotPlatform::UpdateInfoFile(const char* FileName, TFileInfo* RetFileInfo) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPlatform::UpdateInfoFile",
                "<%s FileName=[%s] RetFileInfo=[%p]>\n", FileName != nullptr ? FileName : "NULL",
                static_cast<void*>(RetFileInfo));
    int result = 0;
    trace.Run([&] {
        if (FileName == nullptr || RetFileInfo == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, FileName=[%p] RetFileInfo=[%p]\n",
                      static_cast<const void*>(FileName), static_cast<void*>(RetFileInfo));
            return;
        }
        TFileStat st;
        if (!StatFile(FileName, &st))
            return;
        // The name may be the record's own text, which the clear below frees.
        const std::string name(FileName);
        TFileInfo& info = *RetFileInfo;
        info.FileName.Clear();
        info.FileName.Add(name.c_str());
        info.Name.Clear();
        static_cast<TZeltoRotPadroes*>(this)->FileNameFromPath(name.c_str(), &info.Name);
        info.CreationTime.SetDateTime_FileTime(st.Creation);
        info.LastAccessTime.SetDateTime_FileTime(st.Access);
        info.LastWriteTime.SetDateTime_FileTime(st.Write);
        info.Attributes = AttributesOf(st.Mode);
        result = 1;
        TZeltoElfFile_Linux elf;
        if (!S_ISREG(st.Mode) || !LoadVersionedElf(name.c_str(), &elf))
            return;
        // Major, minor and the third number, for the file and the product alike.
        const TVersionText version(elf.Version[0], elf.Version[1], elf.Version[2]);
        SetVersionText(&info.FileVersion, version);
        SetVersionText(&info.ProductVersion, version);
        SetBinaryFacts(elf, &info);
    });
    return trace.Leave(result);
}

int TZeltoRotPlatform::IP_GetMyHostInfo(char* HostIP_Return, char* HostSubnet_Return) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoRotPlatform::IP_GetMyHostInfo",
                "<%s HostIP_Return=[%p] HostSubnet_Return=[%p]>\n", static_cast<void*>(HostIP_Return),
                static_cast<void*>(HostSubnet_Return));
    int result = 0;
    trace.Run([&] {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao pegar o getifaddrs do local, ERRO=[%lu]\n",
                      static_cast<unsigned long>(errno));
            return;
        }
        const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
        char text[INET_ADDRSTRLEN] = "127.0.0.1";
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
                (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
                continue;
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr) {
                ZELTO_LOG(trace, DBG_ERROR, "Falha ao pegar o IP no inet_ntop, ERRO=[%lu]\n",
                          static_cast<unsigned long>(errno));
                return;
            }
            break;
        }
        CopyAddress(HostIP_Return, text);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoRotPlatform::IP_GetHostByname(const char* HostName, char* IP_Return) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoRotPlatform::IP_GetHostByname",
                "<%s HostName=[%s] IP_Return=[%p]>\n", HostName != nullptr ? HostName : "NULL",
                static_cast<void*>(IP_Return));
    int result = 0;
    trace.Run([&] {
        if (HostName == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, HostName=[%p]\n",
                      static_cast<const void*>(HostName));
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        if (!LiteralIPv4(HostName, text) && !ResolveIPv4(trace, HostName, text))
            return;
        CopyAddress(IP_Return, text);
        ZELTO_LOG(trace, DBG_DATA, "Nome Resolvido, HostName=[%s], inet_ntoa=[%s]\n", HostName, text);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoRotPlatform::WaitHandle(int hRecv1, int hRecv2, int hSocketSend1, int iSeg, int iMsSeg) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoRotPlatform::WaitHandle",
                "<%s hRecv1=[%d] hRecv2=[%d] hSocketSend1=[%d] iSeg=[%d] iMsSeg=[%d]>\n", hRecv1, hRecv2,
                hSocketSend1, iSeg, iMsSeg);
    int result = -1;
    trace.Run([&] {
        const int handles[3] = {hRecv1, hRecv2, hSocketSend1};
        const short wanted[3] = {POLLIN, POLLIN, POLLOUT};
        pollfd fds[3];
        int order[3];
        nfds_t count = 0;
        for (int i = 0; i < 3; i++) {
            if (handles[i] < 0)
                continue;
            fds[count] = pollfd{handles[i], wanted[i], 0};
            order[count++] = i;
        }
        // Both parts negative means no limit; a single negative part counts as nothing.
        const bool unlimited = iSeg < 0 && iMsSeg < 0;
        if (count == 0 && unlimited) {
            ZELTO_LOG(trace, DBG_ERROR,
                      "Parametro invalido, nenhum handle para esperar sem limite de tempo\n");
            return;
        }
        const int64_t limit =
            unlimited ? -1 : int64_t{std::max(iSeg, 0)} * 1000 + int64_t{std::max(iMsSeg, 0)};
        const int ready = PollWithLimit(fds, count, limit);
        if (ready <= 0) {
            result = ready < 0 ? -1 : 0;
            return;
        }
        // An error or hang-up on a handle is readiness too: the next read or write reports it.
        for (nfds_t i = 0; i < count; i++) {
            if ((fds[i].revents & (fds[i].events | POLLERR | POLLHUP)) != 0) {
                result = handles[order[i]];
                return;
            }
        }
        ZELTO_LOG(trace, DBG_ERROR, "Não foi encontrado o handle selecionado");
    });
    return trace.Leave(result);
}
