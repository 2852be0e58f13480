// Prints what the platform routines find on this machine, for checking a new machine or build.
#include <cstdio>
#include <cstring>

#include "TZeltoRotPadroes.h"

namespace {

const char* Shown(const char* Text) {
    return Text != nullptr ? Text : "(nao lido)";
}

void PrintDisk() {
    TZeltoDiskInfo disk{};
    if (ZTRP.myPC_GetDiskInfo(0, &disk) != 1) {
        std::printf("Disk:          nenhum disco fisico lido\n");
        return;
    }
    std::printf("Disk product:  [%s]\nDisk vendor:   [%s]\nDisk serial:   [%s]\n", disk.Disk_Product,
                disk.Disk_Vendor, disk.Disk_SerialNumber);
}

void PrintCPU() {
    TZeltoCPUInfo cpu{};
    if (ZTRP.myPC_GetCPUInfo(0, &cpu) != 1) {
        std::printf("CPU:           nao lido\n");
        return;
    }
    std::printf("CPU name:      [%s]\nCPU ident:     [%s]\n", cpu.CPU_Name, cpu.CPU_Identifier);
}

void PrintSelf() {
    const char* path = ZTRP.myAPP_InstanceFileName(1);
    // The name part keeps its separator ("/zelto-facts"), as the log and the reports show it; the
    // folder is what comes before it.
    const char* name = ZTRP.myAPP_InstanceFileName(0);
    const size_t folder = std::strlen(path) - std::strlen(name);
    std::printf("File:          [%s]\nFolder:        [%.*s]\nFile name:     [%s]\n", path,
                static_cast<int>(folder), path, name);
    std::printf("Version:       [%s]\n", ZTRP.GetAppVersion_FileName(path));
    TFileInfo info;
    if (ZTRP.UpdateInfoFile(path, &info) == 1) {
        std::printf(
            "FileVersion:   [%s]\nProductVersion:[%s]\nIsApp=%d IsLibrary=%d IsDebug=%d BinaryBits=%d\n",
            info.FileVersion.GetText(), info.ProductVersion.GetText(), info.IsApp, info.IsLibrary,
            info.IsDebug, info.BinaryBits);
    }
}

}  // namespace

int main() {
    std::printf("Host:          [%s]\n", Shown(ZTRP.myPC_HostName()));
    std::printf("User:          [%s]\n", Shown(ZTRP.myPC_UserName()));
    std::printf("Domain:        [%s]\n", Shown(ZTRP.myPC_WorkGroup()));
    std::printf("OS:            [%s]\n", ZTRP.myPC_Version_OS());
    PrintDisk();
    PrintCPU();
    PrintSelf();
    return 0;
}
