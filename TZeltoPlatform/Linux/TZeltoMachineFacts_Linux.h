// Reads the machine facts the kernel and the distribution publish as files: the physical disks under
// /sys/block (with the udev database for what sysfs lacks), /proc/cpuinfo and os-release. Every path
// is taken below Root, which is empty for this machine and a prepared folder in tests.
#pragma once

#include <string>
#include <utility>

#include "TZeltoRotPlatform.h"

class TZeltoMachineFacts_Linux {
  public:
    explicit TZeltoMachineFacts_Linux(std::string Root = "") : root(std::move(Root)) {}

    // The block directory as the log names it ("/sys/block").
    static constexpr const char* kBlockDir = "/sys/block";

    // Name of the SeqDisk-th physical disk in name order ("sda", "nvme0n1", ...). 0 when found,
    // else an errno value: why /sys/block could not be listed, or ENODEV when there is no such disk.
    int FindDisk(int SeqDisk, std::string* Name) const;
    // Fills the three texts of disk Name (each zeroed first, at most 99 bytes, trailing line end
    // removed). 1 when at least one of them could be read; else 0 with errno set.
    int ReadDisk(const std::string& Name, TZeltoDiskInfo* Info) const;
    // Fills the processor texts from the first processor of /proc/cpuinfo; 1 when it could be read.
    int ReadCPU(TZeltoCPUInfo* Info) const;
    // PRETTY_NAME and VERSION_ID of os-release; 1 when the file could be read.
    int ReadOSRelease(std::string* PrettyName, std::string* VersionId) const;

  private:
    std::string Path(const std::string& Absolute) const { return root + Absolute; }
    // The udev database entry of the disk ("E:KEY=VALUE" lines), empty when there is none.
    std::string UdevData(const std::string& Disk) const;

    std::string root;
};
