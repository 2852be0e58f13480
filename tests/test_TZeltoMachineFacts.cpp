// Disk, processor and distribution facts read from prepared copies of the kernel's and the
// distribution's files, so that each rule is checked whatever this machine has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Linux/TZeltoMachineFacts_Linux.h"
#include "TestTempDir.h"

namespace {

// Facts are built with the temporary dir as their root, so every kernel and distribution file is
// read from the copies written under it.
class MachineFactsTest : public TempDirTest {
  protected:
    // The device subfolder is what marks a block entry as a real disk; an entry without it is
    // skipped.
    void Disk(const std::string& name) const {
        std::filesystem::create_directories(dir / "sys/block" / name / "device");
    }
    void DiskFile(const std::string& name, const std::string& file, const std::string& content) const {
        Write("sys/block/" + name + "/" + file, content);
    }
    // A fresh reader is made for each call, so every query sees the files as they are at that
    // moment.
    TZeltoMachineFacts_Linux Facts() const { return TZeltoMachineFacts_Linux(dir.string()); }

    // Folds the result into one string, the disk name or "errno N", so name and error cases
    // compare the same way.
    std::string FindDisk(int seq) const {
        std::string name;
        const int error = Facts().FindDisk(seq, &name);
        return error == 0 ? name : "errno " + std::to_string(error);
    }
};

}  // namespace

// Loop, ram, zram, dm, md, sr and nbd entries are dropped. The three left are ordered by name,
// nvme0n1 < sda < vda, so sequence 3 is past the end and -1 is refused, both with ENODEV.
TEST_F(MachineFactsTest, OnlyPhysicalDisksCountInNameOrder) {
    for (const char* name :
         {"vda", "sda", "nvme0n1", "loop0", "ram0", "zram0", "dm-0", "md127", "sr0", "nbd0"})
        Disk(name);
    // A block device without a device link is no disk (a partition table volume, a virtual device).
    std::filesystem::create_directories(dir / "sys/block/sdz");

    EXPECT_EQ(FindDisk(0), "nvme0n1");
    EXPECT_EQ(FindDisk(1), "sda");
    EXPECT_EQ(FindDisk(2), "vda");
    EXPECT_EQ(FindDisk(3), "errno " + std::to_string(ENODEV));
    EXPECT_EQ(FindDisk(-1), "errno " + std::to_string(ENODEV));
}

// With no sys/block folder at all, the error from opening that folder, ENOENT, is passed back.
TEST_F(MachineFactsTest, NoBlockFolderFailsWithItsError) {
    EXPECT_EQ(FindDisk(0), "errno " + std::to_string(ENOENT));
}

// Model and vendor for sda come from sysfs; its dev text "8:0" leads to run/udev/data/b8:0. There
// the short serial is used, not ID_SERIAL, and ID_MODEL is ignored because sysfs already gave a
// model. For vda the serial comes from its own serial file.
TEST_F(MachineFactsTest, DiskTextsComeFromSysfsThenUdev) {
    Disk("sda");
    DiskFile("sda", "device/model", "Samsung SSD 860 \n");
    DiskFile("sda", "device/vendor", "ATA     \n");
    DiskFile("sda", "dev", "8:0\n");
    Write("run/udev/data/b8:0",
          "S:disk/by-id/x\nE:ID_MODEL=Other\nE:ID_SERIAL=Samsung_1\nE:ID_SERIAL_SHORT=S3Z9NB0K\n");
    Disk("vda");
    DiskFile("vda", "device/vendor", "0x1af4\n");
    DiskFile("vda", "serial", "overlayblk");
    Disk("nvme0n1");
    DiskFile("nvme0n1", "device/model", std::string(150, 'M') + "\n");
    DiskFile("nvme0n1", "device/serial", "  S4EWNX0R\n\n");

    struct Case {
        const char* disk;
        const char* product;
        const char* vendor;
        std::string serial;
    };
    const Case cases[] = {
        // Padding is the device's own and stays; only the kernel's line end goes.
        {"sda", "Samsung SSD 860 ", "ATA     ", "S3Z9NB0K"},
        {"vda", "", "0x1af4", "overlayblk"},
        {"nvme0n1", nullptr, "", "  S4EWNX0R\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        TZeltoDiskInfo info;
        // Filling the struct with 'x' first means any field the reader leaves unwritten shows up
        // as x's and cannot pass by an existing zero.
        std::memset(&info, 'x', sizeof(info));
        ASSERT_EQ(Facts().ReadDisk(c.disk, &info), 1);
        // A null product stands for the 150-character nvme model cut to 99 characters; its serial
        // loses only the final line feed, so "  S4EWNX0R\n\n" becomes "  S4EWNX0R\n".
        EXPECT_EQ(info.Disk_Product, c.product != nullptr ? std::string(c.product) : std::string(99, 'M'));
        EXPECT_STREQ(info.Disk_Vendor, c.vendor);
        EXPECT_EQ(info.Disk_SerialNumber, c.serial);
    }
}

// A disk with only a dev file and no text anywhere gives 0, but the product and serial fields are
// still left as empty texts.
TEST_F(MachineFactsTest, DiskWithoutAnyTextFails) {
    Disk("sda");
    DiskFile("sda", "dev", "8:0\n");
    TZeltoDiskInfo info;
    EXPECT_EQ(Facts().ReadDisk("sda", &info), 0);
    EXPECT_STREQ(info.Disk_Product, "");
    EXPECT_STREQ(info.Disk_SerialNumber, "");
}

// Only the first processor block counts, so the second block's vendor and name are ignored. The
// x86 identifier joins vendor_id, family, model and stepping; arm64 uses its implementer,
// architecture, variant, part and revision fields. riscv has neither, so both fields are empty,
// yet the read still succeeds.
TEST_F(MachineFactsTest, ProcessorTextsFromTheFirstProcessor) {
    struct Case {
        const char* name;
        const char* cpuinfo;
        const char* cpuName;
        const char* identifier;
    };
    const Case cases[] = {
        {"x86",
         "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
         "model name\t: Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz\nstepping\t: 7\nflags\t\t: fpu vme\n\n"
         "processor\t: 1\nvendor_id\t: Other\nmodel name\t: Second\n\n",
         "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", "GenuineIntel Family 6 Model 85 Stepping 7"},
        {"arm64 without a model name",
         "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
         "CPU variant\t: 0x0\nCPU part\t: 0xd08\nCPU revision\t: 3\n\n",
         "", "Implementer 0x41 Architecture 8 Variant 0x0 Part 0xd08 Revision 3"},
        {"riscv", "processor\t: 0\nhart\t\t: 0\nisa\t\t: rv64imafdc\nmmu\t\t: sv39\n\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites proc/cpuinfo, so no case sees the previous one's file.
        Write("proc/cpuinfo", c.cpuinfo);
        TZeltoCPUInfo info;
        std::memset(&info, 'x', sizeof(info));
        ASSERT_EQ(Facts().ReadCPU(&info), 1);
        EXPECT_STREQ(info.CPU_Name, c.cpuName);
        EXPECT_STREQ(info.CPU_Identifier, c.identifier);
    }
}

TEST_F(MachineFactsTest, NoCpuinfoFails) {
    TZeltoCPUInfo info;
    EXPECT_EQ(Facts().ReadCPU(&info), 0);
}

// Double quotes, single quotes and bare values are all accepted, and the backslash before a quote
// or dollar sign is removed. VERSION_ID may be absent, and usr/lib/os-release is used when
// etc/os-release is missing.
TEST_F(MachineFactsTest, OSReleaseNameAndVersion) {
    struct Case {
        const char* name;
        const char* file;
        const char* content;
        const char* pretty;
        const char* version;
    };
    const Case cases[] = {
        {"double quotes", "etc/os-release",
         "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)", "12"},
        {"escapes and single quotes", "etc/os-release",
         "PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"\nVERSION_ID='24.04'\n", "A \"quoted\" $name", "24.04"},
        {"bare values, no version", "etc/os-release", "PRETTY_NAME=Alpine\n", "Alpine", ""},
        {"only the distribution's copy", "usr/lib/os-release",
         "PRETTY_NAME=\"Fedora Linux 40\"\nVERSION_ID=40\n", "Fedora Linux 40", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both locations are removed first, so each case reads only the one file it writes.
        std::filesystem::remove_all(dir / "etc");
        std::filesystem::remove_all(dir / "usr");
        Write(c.file, c.content);
        std::string pretty;
        std::string version;
        ASSERT_EQ(Facts().ReadOSRelease(&pretty, &version), 1);
        EXPECT_EQ(pretty, c.pretty);
        EXPECT_EQ(version, c.version);
    }
    // The last case left only usr/lib/os-release, so removing it leaves no release file and the
    // read must fail.
    std::filesystem::remove_all(dir / "usr");
    std::string pretty;
    std::string version;
    EXPECT_EQ(Facts().ReadOSRelease(&pretty, &version), 0);
}
