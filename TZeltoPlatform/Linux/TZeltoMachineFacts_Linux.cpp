#include "TZeltoMachineFacts_Linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// Every fact is a short text; anything longer than this is not one.
constexpr size_t kMaxFactFile = 4096;
constexpr size_t kMaxFactText = 99;

// Block devices that are no physical disk: loop files, RAM disks, device-mapper and RAID volumes,
// optical drives, network block devices.
constexpr std::string_view kVirtualDisks[] = {"loop", "ram", "zram", "dm-", "md", "sr", "nbd"};

struct TDiskField {
    char (TZeltoDiskInfo::*Field)[100];
    const char* Sysfs[2];  // below /sys/block/<disk>; the second for virtio disks, which keep it there
    const char* UdevKey;
};

constexpr TDiskField kDiskFields[] = {
    {&TZeltoDiskInfo::Disk_Product, {"device/model", nullptr}, "ID_MODEL"},
    {&TZeltoDiskInfo::Disk_Vendor, {"device/vendor", nullptr}, "ID_VENDOR"},
    {&TZeltoDiskInfo::Disk_SerialNumber, {"device/serial", "serial"}, "ID_SERIAL_SHORT"},
};

// Processor fields of /proc/cpuinfo that make up the identifier, each with the word put before its
// value ("GenuineIntel Family 6 Model 85 Stepping 7"); other architectures publish other fields.
struct TCPUField {
    const char* Key;
    const char* Label;
};

constexpr TCPUField kCPUIdentifier[] = {
    {"vendor_id", ""},
    {"cpu family", "Family"},
    {"model", "Model"},
    {"stepping", "Stepping"},
    {"CPU implementer", "Implementer"},
    {"CPU architecture", "Architecture"},
    {"CPU variant", "Variant"},
    {"CPU part", "Part"},
    {"CPU revision", "Revision"},
};
constexpr const char* kCPUName[] = {"model name", "Processor", "cpu model", "cpu"};

// Reads a whole small file; false when it cannot be opened or read (errno tells why).
bool ReadSmallFile(const std::string& Path, std::string* Out) {
    // Non-blocking so that a FIFO in place of an attribute cannot hold the caller up.
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    char buffer[kMaxFactFile];
    size_t used = 0;
    ssize_t n = 0;
    while (used < sizeof(buffer) && (n = read(fd, buffer + used, sizeof(buffer) - used)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        used += static_cast<size_t>(n);
    }
    const int readError = n < 0 ? errno : 0;
    close(fd);
    if (readError != 0) {
        errno = readError;
        return false;
    }
    Out->assign(buffer, used);
    return true;
}

// The text as the device reports it, padding included; only the line end the kernel adds goes.
void CopyFact(std::string_view Text, char (&Field)[100]) {
    if (!Text.empty() && Text.back() == '\n')
        Text.remove_suffix(1);
    std::memset(Field, 0, sizeof(Field));
    Text.copy(Field, std::min(Text.size(), kMaxFactText));
}

bool StartsWith(std::string_view Text, std::string_view Prefix) {
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool IsPhysicalDisk(const std::string& BlockDir, const char* Name) {
    const std::string_view name(Name);
    if (name.empty() || name[0] == '.')
        return false;
    for (std::string_view prefix : kVirtualDisks) {
        if (StartsWith(name, prefix))
            return false;
    }
    struct stat st {};
    return stat((BlockDir + "/" + Name + "/device").c_str(), &st) == 0;
}

// Takes the next line off the front of Rest.
std::string_view NextLine(std::string_view* Rest) {
    const size_t end = std::min(Rest->find('\n'), Rest->size());
    const std::string_view line = Rest->substr(0, end);
    Rest->remove_prefix(std::min(end + 1, Rest->size()));
    return line;
}

// The value of "E:Key=value" in a udev database entry; a null view when the key is absent.
std::string_view UdevEntry(std::string_view Data, std::string_view Key) {
    while (!Data.empty()) {
        std::string_view line = NextLine(&Data);
        if (!StartsWith(line, "E:"))
            continue;
        line.remove_prefix(2);
        if (StartsWith(line, Key) && line.size() > Key.size() && line[Key.size()] == '=')
            return line.substr(Key.size() + 1);
    }
    return {};
}

std::string_view Trim(std::string_view Text) {
    const size_t start = Text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const size_t end = Text.find_last_not_of(" \t\r\n");
    return Text.substr(start, end - start + 1);
}

using TCPUBlock = std::vector<std::pair<std::string, std::string>>;

std::string_view CPUValue(const TCPUBlock& Block, std::string_view Key) {
    for (const auto& [key, value] : Block) {
        if (key == Key)
            return value;
    }
    return {};
}

// The "key : value" lines of the first processor (up to the first blank line after them).
bool ReadFirstProcessor(const std::string& Path, TCPUBlock* Block) {
    std::ifstream file(Path);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string_view text(line);
            Block->emplace_back(Trim(text.substr(0, colon)), Trim(text.substr(colon + 1)));
        } else if (!Block->empty() && Trim(line).empty()) {
            break;
        }
    }
    return true;
}

std::string_view CPUName(const TCPUBlock& Block) {
    for (const char* key : kCPUName) {
        const std::string_view value = CPUValue(Block, key);
        if (!value.empty())
            return value;
    }
    return {};
}

std::string CPUIdentifier(const TCPUBlock& Block) {
    std::string identifier;
    for (const TCPUField& field : kCPUIdentifier) {
        const std::string_view value = CPUValue(Block, field.Key);
        if (value.empty())
            continue;
        if (!identifier.empty())
            identifier += ' ';
        if (field.Label[0] != 0)
            identifier.append(field.Label).append(" ");
        identifier.append(value);
    }
    return identifier;
}

// An os-release value: shell-style quotes removed, backslash escapes inside double quotes undone.
std::string OSReleaseValue(std::string_view Raw) {
    Raw = Trim(Raw);
    if (Raw.size() < 2 || (Raw.front() != '"' && Raw.front() != '\'') || Raw.back() != Raw.front())
        return std::string(Raw);
    const bool escapes = Raw.front() == '"';
    Raw = Raw.substr(1, Raw.size() - 2);
    std::string value;
    for (size_t i = 0; i < Raw.size(); i++) {
        if (escapes && Raw[i] == '\\' && i + 1 < Raw.size())
            i++;
        value += Raw[i];
    }
    return value;
}

}  // namespace

int TZeltoMachineFacts_Linux::FindDisk(int SeqDisk, std::string* Name) const {
    const std::string blockDir = Path(kBlockDir);
    DIR* dir = opendir(blockDir.c_str());
    if (dir == nullptr)
        return errno;
    std::vector<std::string> disks;
    while (const dirent* entry = readdir(dir)) {
        if (IsPhysicalDisk(blockDir, entry->d_name))
            disks.emplace_back(entry->d_name);
    }
    closedir(dir);
    if (SeqDisk < 0 || static_cast<size_t>(SeqDisk) >= disks.size())
        return ENODEV;
    // readdir gives no order; sorting makes the number of a disk stable from run to run.
    std::sort(disks.begin(), disks.end());
    *Name = disks[static_cast<size_t>(SeqDisk)];
    return 0;
}

std::string TZeltoMachineFacts_Linux::UdevData(const std::string& Disk) const {
    std::string number;
    if (!ReadSmallFile(Path(kBlockDir) + "/" + Disk + "/dev", &number))
        return {};
    if (!number.empty() && number.back() == '\n')
        number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789:") != std::string::npos)
        return {};
    std::string data;
    ReadSmallFile(Path("/run/udev/data/b") + number, &data);
    return data;
}

int TZeltoMachineFacts_Linux::ReadDisk(const std::string& Name, TZeltoDiskInfo* Info) const {
    const std::string diskDir = Path(kBlockDir) + "/" + Name + "/";
    std::string udev;
    bool udevLoaded = false;
    int found = 0;
    int lastError = ENOENT;
    for (const TDiskField& field : kDiskFields) {
        char(&text)[100] = Info->*field.Field;
        CopyFact({}, text);
        std::string value;
        bool read = false;
        for (const char* sysfs : field.Sysfs) {
            if (read || sysfs == nullptr)
                continue;
            read = ReadSmallFile(diskDir + sysfs, &value);
            if (!read)
                lastError = errno;
        }
        if (!read) {
            if (!udevLoaded)
                udev = UdevData(Name);
            udevLoaded = true;
            const std::string_view entry = UdevEntry(udev, field.UdevKey);
            read = entry.data() != nullptr;
            value = entry;
        }
        if (read) {
            CopyFact(value, text);
            found++;
        }
    }
    if (found == 0)
        errno = lastError;
    return found > 0 ? 1 : 0;
}

int TZeltoMachineFacts_Linux::ReadCPU(TZeltoCPUInfo* Info) const {
    std::memset(Info, 0, sizeof(*Info));
    TCPUBlock block;
    if (!ReadFirstProcessor(Path("/proc/cpuinfo"), &block))
        return 0;
    CopyFact(CPUName(block), Info->CPU_Name);
    CopyFact(CPUIdentifier(block), Info->CPU_Identifier);
    return 1;
}

int TZeltoMachineFacts_Linux::ReadOSRelease(std::string* PrettyName, std::string* VersionId) const {
    std::string data;
    // The distribution's own copy stands in when /etc has none.
    if (!ReadSmallFile(Path("/etc/os-release"), &data) && !ReadSmallFile(Path("/usr/lib/os-release"), &data))
        return 0;
    std::string_view rest(data);
    while (!rest.empty()) {
        const std::string_view line = NextLine(&rest);
        if (StartsWith(line, "PRETTY_NAME="))
            *PrettyName = OSReleaseValue(line.substr(12));
        if (StartsWith(line, "VERSION_ID="))
            *VersionId = OSReleaseValue(line.substr(11));
    }
    return 1;
}
