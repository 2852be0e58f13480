// The Linux platform routines: error texts, the machine and program facts, the file facts, host
// lookups on loopback names and the socket wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Linux/TZeltoMachineFacts_Linux.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"
#include "ZeltoVersion.h"

namespace {

// Maps a null result to the text "(null)", so a possibly null pointer can be compared against a
// std::string. Building a std::string from a null pointer would be undefined.
std::string Text(const char* text) {
    return text != nullptr ? text : "(null)";
}

// Calendar fields of the file facts are read in UTC here, whatever zone the machine is in.
class UtcZone {
  public:
    // Saves any TZ value, then forces UTC and calls tzset so that later local-time conversions use
    // it. The destructor undoes exactly this.
    UtcZone() {
        const char* zone = std::getenv("TZ");
        hadZone = zone != nullptr;
        if (hadZone)
            saved = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        // Restores the earlier state exactly: either the saved value, or no TZ variable at all
        // when there was none before.
        if (hadZone) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Tells the destructor whether to restore the saved value or to remove TZ.
    bool hadZone = false;
    std::string saved;
};

// Fixed-width fields make the result compare as one exact string, e.g. 2001-02-03 04:05:06. That
// is 19 characters plus the terminator, well within 32 when the fields are in range.
std::string Calendar(const TZeltoDateTime& dt) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", dt.Year, dt.Month, dt.Day, dt.Hour,
                  dt.Minute, dt.Second);
    return text;
}

// A connected pair of loopback-free sockets, closed at the end.
struct SocketPair {
    // If socketpair fails, both entries stay -1 and the destructor closes nothing.
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd) {
            if (f >= 0)
                close(f);
        }
    }
    // Writes one byte on the given side, which makes the other side of the pair readable.
    void Send(int side) const { ASSERT_EQ(write(fd[side], "x", 1), 1); }
    // -1 marks a side as closed. Tests that close a side themselves set it to -1 so the destructor
    // does not close it a second time.
    int fd[2] = {-1, -1};
};

}  // namespace

TEST(TZeltoRotPlatform, ErrorMessageOfKnownAndUnknownCodes) {
    // ENOENT is 2, so the text is the eight-digit hex code followed by the system message. An
    // unknown code such as 0xABCDEF gives only the hex part.
    EXPECT_EQ(std::string(ZTRP.GetErrorMessage(ENOENT)), "0x00000002: No such file or directory");
    EXPECT_STREQ(ZTRP.GetErrorMessage(0xABCDEF), "0x00ABCDEF");
}

TEST(TZeltoRotPlatform, InstanceFileNameWithAndWithoutPath) {
    // /proc/self/exe resolves to the absolute path of the running test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(Text(ZTRP.myAPP_InstanceFileName(1)), self);
    // Without the path, the result is "/" plus the base name. For example, a binary at
    // /build/tests gives "/tests".
    EXPECT_EQ(Text(ZTRP.myAPP_InstanceFileName(0)), "/" + std::filesystem::path(self).filename().string());
}

// The test program carries the version note like every program: its own version is read once.
TEST(TZeltoRotPlatform, InstanceFileVersionIsReadOnce) {
    const char* first = ZTRP.myAPP_InstanceFileVersion();
    // Major, minor and patch of the build's 1.0.1.0, as the file facts give it.
    EXPECT_STREQ(first, ZELTO_VERSION_TEXT);
    // The second call must return the same pointer, not just equal text, which shows the version
    // is kept after the first read.
    EXPECT_EQ(ZTRP.myAPP_InstanceFileVersion(), first);
}

TEST(TZeltoRotPlatform, MachineFactsOfThisMachine) {
    // Zero-filled, and gethostname gets one byte less than the buffer, so the name is terminated
    // even when it is cut short.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(Text(ZTRP.myPC_HostName()), host);
    // A user id without an account has no name: null, as before any successful read.
    const passwd* account = getpwuid(geteuid());
    // getpwuid can return null. In that case both sides become "(null)".
    EXPECT_EQ(Text(ZTRP.myPC_UserName()), Text(account != nullptr ? account->pw_name : nullptr));
    // No domain is an empty text, never a failure.
    EXPECT_NE(ZTRP.myPC_WorkGroup(), nullptr);

    utsname kernel{};
    ASSERT_EQ(uname(&kernel), 0);
    const std::string os = ZTRP.myPC_Version_OS();
    // The OS text must contain " / ", the kernel release and a dot. For example, release 6.1.0
    // must appear as " / 6.1.0.".
    EXPECT_NE(os.find(std::string(" / ") + kernel.release + "."), std::string::npos) << os;

    // The capture starts before the CPU call, so that call's trace line lands in it.
    TestLogCapture log;
    TZeltoCPUInfo cpu;
    ASSERT_EQ(ZTRP.myPC_GetCPUInfo(0, &cpu), 1);
    EXPECT_STRNE(cpu.CPU_Identifier, "");
    EXPECT_TRUE(log.Contains("myPC_GetCPUInfo: CPU_Name=[")) << log.Text();
}

// Directory creation and the machine and program facts write their enter and leave lines, each
// under its own head word, cached or not; a failed creation keeps its errno for the caller.
TEST(TZeltoRotPlatform, RoutinesWriteTheirTraceLines) {
    TestTempDir dir;
    const std::string made = dir / "made";
    TestLogCapture log(0x01, 0x02000001u);
    EXPECT_EQ(ZTRP.CreateDir(made.c_str()), 1);
    // Creating the same directory again returns 0. errno is checked immediately, before any other
    // call can overwrite it.
    EXPECT_EQ(ZTRP.CreateDir(made.c_str()), 0);
    EXPECT_EQ(errno, EEXIST);
    ZTRP.myPC_HostName();
    ZTRP.myPC_UserName();
    ZTRP.myPC_WorkGroup();
    ZTRP.myPC_Version_OS();
    ZTRP.myAPP_InstanceFileName(0);
    // Each entry is matched as one substring: lines inside an entry must be adjacent, but the
    // order between entries is not checked. The failed creation is matched by its leave line only,
    // because its enter line is identical to the first one.
    const std::string expected[] = {
        "[DBHEAD]: <TZeltoRotPlatform::CreateDir PathName=[" + made +
            "]>\n"
            "[DBHEAD]: </TZeltoRotPlatform::CreateDir result=[1]>\n",
        "</TZeltoRotPlatform::CreateDir result=[0]>\n",
        "[DBHEAD]: <TZeltoRotPlatform::myPC_HostName>\n[DBHEAD]: </TZeltoRotPlatform::myPC_HostName>\n",
        "[DBHEAD]: <TZeltoRotPlatform::myPC_UserName>\n[DBHEAD]: </TZeltoRotPlatform::myPC_UserName>\n",
        "[DBHEAD]: <TZeltoRotPlatform::myPC_WorkGroup>\n",
        "[DBHEAD]: </TZeltoRotPlatform::myPC_WorkGroup>\n",
        "[DBHEAD]: <TZeltoRotPlatform::myPC_Version_OS>\n[DBHEAD]: </TZeltoRotPlatform::myPC_Version_OS>\n",
        "[DBHEAD]: <TZeltoRotPlatform::myAPP_InstanceFileName IncludePath=[0]>\n"
        "[DBHEAD]: </TZeltoRotPlatform::myAPP_InstanceFileName>\n",
    };
    for (const std::string& lines : expected)
        EXPECT_TRUE(log.Contains(lines.c_str())) << lines << "in\n" << log.Text();
}

// Each thread stores three pointers at i * 3 + k. Thread 5's user name, for example, is at
// seen[16] and is compared with seen[16 % 3] = seen[1], thread 0's user name.
TEST(TZeltoRotPlatform, CachedFactsKeepOneTextForEveryThread) {
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<const char*> seen(kThreads * 3);
    std::atomic<bool> go{false};
    for (int i = 0; i < kThreads; i++) {
        threads.emplace_back([&, i] {
            // Busy-waits so that all threads call into the cached facts at nearly the same moment.
            while (!go) {
            }
            seen[i * 3] = ZTRP.myPC_HostName();
            seen[i * 3 + 1] = ZTRP.myPC_UserName();
            seen[i * 3 + 2] = ZTRP.myPC_Version_OS();
        });
    }
    go = true;
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads * 3; i++)
        EXPECT_EQ(seen[i], seen[i % 3]) << "call " << i;
    // A later call from the main thread still hands back the buffer the threads saw.
    EXPECT_EQ(ZTRP.myPC_HostName(), seen[0]);
}

TEST(TZeltoRotPlatform, DiskFactsOfTheFirstPhysicalDisk) {
    std::string disk;
    // Skipped when no physical disk is found; the disk name only appears in the failure message.
    if (TZeltoMachineFacts_Linux().FindDisk(0, &disk) != 0)
        GTEST_SKIP() << "no physical disk under /sys/block";
    TZeltoDiskInfo info;
    ASSERT_EQ(ZTRP.myPC_GetDiskInfo(0, &info), 1) << disk;
    // Any one of product, vendor or serial being non-empty is accepted, since a device may leave
    // the others blank.
    EXPECT_TRUE(info.Disk_Product[0] != 0 || info.Disk_Vendor[0] != 0 || info.Disk_SerialNumber[0] != 0);
}

TEST(TZeltoRotPlatform, DiskAndCpuRefuseANullRecord) {
    TestLogCapture log;
    EXPECT_EQ(ZTRP.myPC_GetDiskInfo(0, nullptr), 0);
    EXPECT_EQ(ZTRP.myPC_GetCPUInfo(0, nullptr), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, DiskInfo=["));
    EXPECT_TRUE(log.Contains("Parametro invalido, CPUInfo=["));
}

TEST(TZeltoRotPlatform, MissingDiskFailsWithALogLine) {
    TestLogCapture log;
    TZeltoDiskInfo info;
    // Index 100000 is past any disk, and the failure is reported against the scan of /sys/block.
    EXPECT_EQ(ZTRP.myPC_GetDiskInfo(100000, &info), 0);
    EXPECT_TRUE(log.Contains("Falha no 'scandir' do DiskFileName=[/sys/block] errno=[")) << log.Text();
}

class UpdateInfoFileTest : public TempDirTest {};

TEST_F(UpdateInfoFileTest, NamesTimesAndAttributesOfAFile) {
    // Declared first, so UTC holds from before the file is written until every calendar check is
    // done.
    const UtcZone utc;
    // before and after bracket the moment the file is made, for the creation-time check below.
    const time_t before = std::time(nullptr);
    const std::string path = Write("data.ini", "[GERAL]\n");
    // 2001-02-03 04:05:06 and 2010-11-12 13:14:15 UTC.
    const timespec times[2] = {{981173106, 500000000}, {1289567655, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const time_t after = std::time(nullptr);

    TFileInfo info;
    ASSERT_EQ(ZTRP.UpdateInfoFile(path.c_str(), &info), 1);
    EXPECT_EQ(Text(info.FileName.GetText()), path);
    // The short name has the same "/" plus base name form as the instance file name without its
    // path.
    EXPECT_STREQ(info.Name.GetText(), "/data.ini");
    EXPECT_EQ(Calendar(info.LastAccessTime), "2001-02-03 04:05:06");
    EXPECT_EQ(Calendar(info.LastWriteTime), "2010-11-12 13:14:15");
    // Birth time or status change: either is when the test made the file.
    EXPECT_GE(info.CreationTime.TotalSeconds, static_cast<uint32_t>(before));
    EXPECT_LE(info.CreationTime.TotalSeconds, static_cast<uint32_t>(after));
    EXPECT_EQ(info.Attributes, 0x80u);

    // Again with the record's own name text, which the call replaces.
    ASSERT_EQ(ZTRP.UpdateInfoFile(info.FileName.GetText(), &info), 1);
    EXPECT_EQ(Text(info.FileName.GetText()), path);
    EXPECT_STREQ(info.Name.GetText(), "/data.ini");
}

TEST_F(UpdateInfoFileTest, AttributesFromTheMode) {
    struct Case {
        const char* name;
        bool directory;
        mode_t mode;
        uint32_t attributes;
    };
    // Only a missing owner write bit gives 0x01: mode 0600 still gives 0x80. A read-only directory
    // combines the directory value 0x10 with 0x01 to give 0x11.
    const Case cases[] = {
        {"file", false, 0644, 0x80},
        {"read-only file", false, 0444, 0x01},
        {"file others may not write", false, 0600, 0x80},
        {"directory", true, 0755, 0x10},
        {"read-only directory", true, 0555, 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        if (c.directory) {
            std::filesystem::create_directory(path);
        } else {
            Write(c.name, "x");
        }
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        TFileInfo info;
        ASSERT_EQ(ZTRP.UpdateInfoFile(path.c_str(), &info), 1);
        EXPECT_EQ(info.Attributes, c.attributes);
        // Makes each entry writable again so the temporary directory can be removed at the end.
        chmod(path.c_str(), 0755);
    }
}

TEST_F(UpdateInfoFileTest, MissingFileFailsQuietlyAndNullArgumentsAreRefused) {
    TestLogCapture log;
    TFileInfo info;
    // A missing file returns 0 without an error line and leaves the record's name empty (length
    // 0).
    EXPECT_EQ(ZTRP.UpdateInfoFile(PathOf("missing").c_str(), &info), 0);
    EXPECT_FALSE(log.Contains("[DBERRO]")) << log.Text();
    EXPECT_EQ(info.FileName.LenFileData, 0u);

    // A null name or a null record each return 0 and are logged as invalid parameters.
    EXPECT_EQ(ZTRP.UpdateInfoFile(nullptr, &info), 0);
    EXPECT_EQ(ZTRP.UpdateInfoFile(PathOf("missing").c_str(), nullptr), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, FileName=["));
}

TEST(TZeltoRotPlatform, HostByNameOfLoopbackNames) {
    for (const char* name : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(name);
        TestLogCapture log;
        char ip[16] = {};
        ASSERT_EQ(ZTRP.IP_GetHostByname(name, ip), 1);
        EXPECT_STREQ(ip, "127.0.0.1");
        EXPECT_TRUE(log.Contains("Nome Resolvido, HostName=[")) << log.Text();
        // A null output buffer still resolves the name and reports success.
        EXPECT_EQ(ZTRP.IP_GetHostByname(name, nullptr), 1);
    }
    // A null name fails with 0.
    EXPECT_EQ(ZTRP.IP_GetHostByname(nullptr, nullptr), 0);
}

TEST(TZeltoRotPlatform, MyHostInfoIsADottedAddress) {
    char ip[16];
    // Filling with 'x' means that a result without a terminator leaves trailing x's, which
    // inet_pton rejects. The failure message then prints all 16 bytes.
    std::memset(ip, 'x', sizeof(ip));
    ASSERT_EQ(ZTRP.IP_GetMyHostInfo(ip, nullptr), 1);
    in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, ip, &address), 1) << std::string(ip, sizeof(ip));
    // Both outputs may be null and the call still succeeds.
    EXPECT_EQ(ZTRP.IP_GetMyHostInfo(nullptr, nullptr), 1);
}

TEST(TZeltoRotPlatform, WaitHandleReportsTheFirstReadyHandle) {
    SocketPair one;
    SocketPair two;
    const int a = one.fd[0];
    const int b = two.fd[0];
    struct Case {
        const char* name;
        int recv1, recv2, send1, seg, ms;
        int expected;
    };
    // Nothing is readable yet; each socket of a pair is writable.
    const Case idle[] = {
        {"time-out", a, b, -1, 0, 20, 0},
        {"all negative, no time", -1, -1, -1, 0, 0, 0},
        {"all negative, short time", -1, -1, -1, 0, 1, 0},
        {"all negative without a limit", -1, -1, -1, -1, -1, -1},
        {"writable", -1, -1, a, 0, 0, a},
        {"writable after an idle receive", a, -1, b, 0, 0, b},
    };
    for (const Case& c : idle) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTRP.WaitHandle(c.recv1, c.recv2, c.send1, c.seg, c.ms), c.expected);
    }

    // A byte sent from side 1 of the second pair makes b readable while a stays idle.
    two.Send(1);
    EXPECT_EQ(ZTRP.WaitHandle(a, b, -1, 0, 0), b) << "second receive handle";
    one.Send(1);
    // With a, b and the send handle all ready, the first receive handle wins.
    EXPECT_EQ(ZTRP.WaitHandle(a, b, a, -1, -1), a) << "first of several";
    // b is readable and a is writable, yet b is returned: receive handles are checked before the
    // send handle.
    EXPECT_EQ(ZTRP.WaitHandle(-1, b, a, 0, 0), b) << "receive before send";
}

TEST(TZeltoRotPlatform, WaitHandleSeesAClosedPeerAndRefusesABadHandle) {
    SocketPair pair;
    close(pair.fd[1]);
    pair.fd[1] = -1;
    // With the peer closed, the remaining end reports end of file, and that counts as ready.
    EXPECT_EQ(ZTRP.WaitHandle(pair.fd[0], -1, -1, -1, -1), pair.fd[0]);

    TestLogCapture log;
    // Duplicating and then closing yields a descriptor number that is no longer open. Waiting on
    // it gives -1 and an error line.
    const int closed = dup(pair.fd[0]);
    close(closed);
    EXPECT_EQ(ZTRP.WaitHandle(closed, -1, -1, 0, 0), -1);
    EXPECT_TRUE(log.Contains("Não foi encontrado o handle selecionado")) << log.Text();
}

// A signal during the wait does not end it: the wait goes on and sees the data sent afterwards.
TEST(TZeltoRotPlatform, WaitHandleContinuesAfterASignal) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    // An empty handler lets the signal interrupt the wait instead of ending the process.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);  // no SA_RESTART: poll returns EINTR

    SocketPair pair;
    // The signals must reach the thread that is inside WaitHandle, which is this one.
    const pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    std::thread helper([&] {
        // Sends up to five signals 20 ms apart, about 100 ms in all, stopping early once the wait
        // has returned, and then sends the byte.
        for (int i = 0; i < 5 && !done; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(waiter, SIGUSR1);
        }
        pair.Send(1);
    });
    // The 60-second limit lies far beyond the signals, so only the byte sent afterwards should end
    // the wait.
    EXPECT_EQ(ZTRP.WaitHandle(pair.fd[0], -1, -1, 60, 0), pair.fd[0]);
    done = true;
    helper.join();
    // Puts the earlier SIGUSR1 handler back, so later tests are not affected.
    sigaction(SIGUSR1, &previous, nullptr);
}
