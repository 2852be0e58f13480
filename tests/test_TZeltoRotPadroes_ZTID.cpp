// The machine identifier: its digests against libcrypto over the facts it is built from, its cache,
// its failures and its log lines. The disk is what decides success, so besides this machine's own
// answer the identifier is run in a child process with its own mount namespace, where a prepared
// /sys/block (or none) stands in for the machine's; where the machine allows no namespace those
// cases are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "ChildWait.h"
#include "CryptoTestHex.h"
#include "TZeltoCrypto.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"

namespace {

// The identifier's input: host, user (variant 1 only), disk product, vendor and serial, processor
// name and identifier, run together.
std::string FactsText(int withUser, const TZeltoDiskInfo& disk, const TZeltoCPUInfo& cpu) {
    const char* host = ZTRP.myPC_HostName();
    const char* user = ZTRP.myPC_UserName();
    std::string text = host != nullptr ? host : "";
    if (withUser != 0 && user != nullptr)
        text += user;
    for (const char* fact :
         {disk.Disk_Product, disk.Disk_Vendor, disk.Disk_SerialNumber, cpu.CPU_Name, cpu.CPU_Identifier})
        text += fact;
    return text;
}

Bytes EvpDigest(const EVP_MD* md, const std::string& text) {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &len, md, nullptr);
    digest.resize(len);
    return digest;
}

// CRC-32 bit by bit, most significant byte first as the facade stores it.
Bytes Crc32(const std::string& text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : text) {
        crc ^= c;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    return {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
            static_cast<uint8_t>(crc)};
}

struct TDigestCase {
    TCryptoAlgoritm algoritm;
    int withUser;
};
const TDigestCase kDigestCases[] = {{TCA_MD5, 0},   {TCA_MD5, 1}, {TCA_CRC32, 0},
                                    {TCA_CRC32, 1}, {TCA_SHA, 0}, {TCA_SHA, 1}};

std::string CaseName(const TDigestCase& c) {
    return std::string(TZeltoCrypto::GetAlgoritmName(c.algoritm)) + "/" + std::to_string(c.withUser);
}

std::string ExpectedHex(const TDigestCase& c, const TZeltoDiskInfo& disk, const TZeltoCPUInfo& cpu) {
    const std::string text = FactsText(c.withUser, disk, cpu);
    switch (c.algoritm) {
        case TCA_MD5:
            return ToHex(EvpDigest(EVP_md5(), text));
        case TCA_CRC32:
            return ToHex(Crc32(text));
        default:
            return ToHex(EvpDigest(EVP_sha256(), text));
    }
}

// "result hex" of one call.
std::string Identifier(TZeltoRotPadroes& routines, TCryptoAlgoritm algoritm, int withUser) {
    TZeltoMemory id;
    const int result = routines.myPC_UniqueZTID(algoritm, withUser, &id);
    return std::to_string(result) + " " + ToHex(id.FileData, id.LenFileData);
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        count++;
    return count;
}

constexpr const char* kDiskRead = "<TZeltoRotPlatform::myPC_GetDiskInfo ";

TZeltoCPUInfo ThisCPU() {
    TZeltoCPUInfo cpu{};
    ZTRP.myPC_GetCPUInfo(0, &cpu);
    return cpu;
}

}  // namespace

TEST(TZeltoRotPadroesZTID, OnThisMachine) {
    TZeltoDiskInfo disk{};
    const bool haveDisk = ZTRP.myPC_GetDiskInfo(0, &disk) == 1;
    const TZeltoCPUInfo cpu = ThisCPU();
    TestLogCapture log;
    TZeltoRotPadroes routines;
    if (!haveDisk) {
        // Containers and build machines often show no physical disk: no identifier then.
        EXPECT_EQ(Identifier(routines, TCA_SHA, 1), "0 ");
        EXPECT_TRUE(log.Contains("Falha no myPC_GetDiskInfo\n")) << log.Text();
        return;
    }
    for (const TDigestCase& c : kDigestCases) {
        SCOPED_TRACE(CaseName(c));
        EXPECT_EQ(Identifier(routines, c.algoritm, c.withUser), "1 " + ExpectedHex(c, disk, cpu));
    }
    EXPECT_EQ(Count(log.Text(), kDiskRead), 1u) << "computed once, then taken from the cache";
}

TEST(TZeltoRotPadroesZTID, FirstComputationRunsOnOneThreadOnly) {
    TZeltoDiskInfo disk{};
    const bool haveDisk = ZTRP.myPC_GetDiskInfo(0, &disk) == 1;
    TestLogCapture log;
    TZeltoRotPadroes routines;
    std::barrier start(2);
    std::string answers[2];
    auto ask = [&](int i) {
        start.arrive_and_wait();
        answers[i] = Identifier(routines, TCA_SHA, 1);
    };
    std::thread other(ask, 1);
    ask(0);
    other.join();
    EXPECT_EQ(answers[0], answers[1]);
    // Without a disk each call tries again, one after the other.
    EXPECT_EQ(Count(log.Text(), kDiskRead), haveDisk ? 1u : 2u);
}

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A mount namespace of the calling process's own, private so that nothing mounted in it reaches
// the machine. Unprivileged users get one inside a user namespace that maps them to themselves.
std::string EnterMountNamespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "user namespace maps refused";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    return "";
}

std::string BindOver(const std::string& source, const char* target) {
    if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind ") + target + ": " + std::strerror(errno);
    return "";
}

// Runs Body in a forked child inside its own mount namespace and returns what it wrote as
// "key=value" lines; an entry "skip" says why the machine did not allow it.
std::map<std::string, std::string> InMountNamespace(const std::function<void(std::ostream&)>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {{"skip", "pipe"}};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::ostringstream out;
        const std::string refused = EnterMountNamespace();
        if (refused.empty()) {
            body(out);
        } else {
            out << "skip=" << refused << "\n";
        }
        const std::string text = out.str();
        const bool written = write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof(chunk))) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(WaitChild(pid, status), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<std::string, std::string> answers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            answers[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return answers;
}

// Log lines travel with their line ends escaped.
std::string OneLine(std::string text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, "\\n");
    return text;
}

class ZTIDPreparedDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        tree.File("block/sda/device/model", std::string(disk.Disk_Product) + "\n");
        tree.File("block/sda/device/vendor", std::string(disk.Disk_Vendor) + "\n");
        tree.File("block/sda/device/serial", std::string(disk.Disk_SerialNumber) + "\n");
        std::filesystem::create_directories(tree / "empty");
    }

    // Runs the body with a log and a fresh routines object, and returns its answers; skips the
    // test where the machine gives no mount namespace.
    std::map<std::string, std::string> Run(
        const std::function<void(std::ostream&, TZeltoRotPadroes&, TestLogCapture&)>& body) {
        return InMountNamespace([&](std::ostream& out) {
            TestLogCapture log;
            TZeltoRotPadroes routines;
            body(out, routines, log);
            out << "log=" << OneLine(log.Text()) << "\n";
        });
    }

    TZeltoDiskInfo disk{"Kavix Disk 1", "ZELTO", "SN-0042"};
    TestTempDir tree;
};

bool Refused(const std::map<std::string, std::string>& answers) {
    return answers.count("skip") != 0;
}

}  // namespace

TEST_F(ZTIDPreparedDiskTest, DigestsOfThePreparedFactsComputedOnce) {
    auto answers = Run([&](std::ostream& out, TZeltoRotPadroes& routines, TestLogCapture&) {
        const std::string refused = BindOver(tree / "block", "/sys/block");
        if (!refused.empty()) {
            out << "skip=" << refused << "\n";
            return;
        }
        for (const TDigestCase& c : kDigestCases)
            out << CaseName(c) << "=" << Identifier(routines, c.algoritm, c.withUser) << "\n";
        out << "only computing=" << routines.myPC_UniqueZTID(TCA_MD5, 0, nullptr) << "\n";
        out << "AES=" << Identifier(routines, TCA_AES, 1) << "\n";
    });
    if (Refused(answers))
        GTEST_SKIP() << "no mount namespace here: " << answers["skip"];
    const TZeltoCPUInfo cpu = ThisCPU();
    for (const TDigestCase& c : kDigestCases)
        EXPECT_EQ(answers[CaseName(c)], "1 " + ExpectedHex(c, disk, cpu)) << CaseName(c);
    EXPECT_EQ(answers["only computing"], "1");
    EXPECT_EQ(answers["AES"], "0 ");
    const std::string log = answers["log"];
    EXPECT_NE(log.find("ZeltoCryptoAlgoritm=[0x50] não implemetnado no ZTID\\n"), std::string::npos) << log;
    EXPECT_EQ(Count(log, kDiskRead), 1u) << "later calls take the cache";
}

TEST_F(ZTIDPreparedDiskTest, NoDiskFailsAndIsTriedAgainOnTheNextCall) {
    auto answers = Run([&](std::ostream& out, TZeltoRotPadroes& routines, TestLogCapture& log) {
        std::string refused = BindOver(tree / "empty", "/sys/block");
        if (!refused.empty()) {
            out << "skip=" << refused << "\n";
            return;
        }
        out << "first=" << Identifier(routines, TCA_SHA, 1) << "\n";
        out << "second=" << Identifier(routines, TCA_MD5, 0) << "\n";
        out << "reads without disk=" << Count(log.Text(), kDiskRead) << "\n";
        // The disk appears: the next call computes the identifier after all.
        refused = BindOver(tree / "block", "/sys/block");
        out << "with disk=" << (refused.empty() ? Identifier(routines, TCA_CRC32, 0) : refused) << "\n";
    });
    if (Refused(answers))
        GTEST_SKIP() << "no mount namespace here: " << answers["skip"];
    EXPECT_EQ(answers["first"], "0 ");
    EXPECT_EQ(answers["second"], "0 ");
    EXPECT_EQ(answers["reads without disk"], "2");
    EXPECT_EQ(Count(answers["log"], "[DBERRO]:  Falha no myPC_GetDiskInfo\\n"), 2u) << answers["log"];
    EXPECT_EQ(answers["with disk"], "1 " + ExpectedHex({TCA_CRC32, 0}, disk, ThisCPU()));
}

TEST_F(ZTIDPreparedDiskTest, NoProcessorFactsFail) {
    auto answers = Run([&](std::ostream& out, TZeltoRotPadroes& routines, TestLogCapture&) {
        std::string refused = BindOver(tree / "block", "/sys/block");
        if (refused.empty() && mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            refused = std::string("tmpfs over /proc: ") + std::strerror(errno);
        if (!refused.empty()) {
            out << "skip=" << refused << "\n";
            return;
        }
        out << "result=" << Identifier(routines, TCA_SHA, 0) << "\n";
    });
    if (Refused(answers))
        GTEST_SKIP() << "no mount namespace here: " << answers["skip"];
    EXPECT_EQ(answers["result"], "0 ");
    EXPECT_NE(answers["log"].find("Falha no myPC_GetCPUInfo\\n"), std::string::npos) << answers["log"];
}
