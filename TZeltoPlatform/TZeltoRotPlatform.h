// The operating-system side of the standard routines; ZTRP (a TZeltoRotPadroes) is its only instance.
// Each platform supplies these routines in its own file (TZeltoPlatform/Linux/TZeltoRotPlatform_Linux.cpp).
#pragma once

#include <cstdint>

#include "TZeltoDateTime.h"
#include "TZeltoMemory.h"

// Facts of the first physical disk.
struct TZeltoDiskInfo {
    char Disk_Product[100];
    char Disk_Vendor[100];
    char Disk_SerialNumber[100];
};

// Facts of the processor.
struct TZeltoCPUInfo {
    char CPU_Name[100];
    char CPU_Identifier[100];
};

// Facts of one file, filled by UpdateInfoFile.
struct TFileInfo {
    TZeltoMemory FileName;
    TZeltoMemory Name;
    TZeltoDateTime CreationTime;
    TZeltoDateTime LastAccessTime;
    TZeltoDateTime LastWriteTime;
    uint32_t Attributes = 0;
    TZeltoMemory FileVersion;
    TZeltoMemory ProductVersion;
    int32_t IsDebug = 0;
    int32_t IsApp = 0;
    int32_t IsLibrary = 0;
    uint8_t BinaryBits = 0;
};

class TZeltoRotPlatform {
  public:
    // Creates one directory; 1 on success.
    int CreateDir(const char* PathName);
    // "0x%08X: <system text>" for an errno value, or "0x%08X" when the system has no text.
    // The text lives in one buffer per thread, overwritten by the next call on that thread.
    const char* GetErrorMessage(uint32_t ErrorCode);
    const char* GetLastErrorMessage();
    uint32_t CurrentThreadID();
    uint32_t CurrentProcessID();
    void SleepMs(uint32_t Milliseconds);
    // The log's platform channel: the text goes to syslog at debug priority. Returns 1.
    int ShowDebugPlatform(int Level, const char* Text);
    // The root of everything the programs write: $ZELTO_HOME, else $XDG_DATA_HOME/zelto,
    // else ~/.local/share/zelto. Appended to Out without a trailing "/".
    int myAPP_DataHome(TZeltoMemory* Out);
    // Blocks SIGINT, SIGTERM and SIGHUP for the calling thread (and the threads it starts later), so
    // that WaitTerminationSignal can take them; returns 1 on success.
    int BlockTerminationSignals();
    // Waits for SIGINT, SIGTERM or SIGHUP and returns the signal number.
    int WaitTerminationSignal();

    // Machine facts, cached for the life of the process; safe to call from several threads at once.
    // Host, user and DNS domain are read again while empty; null until a read has succeeded.
    const char* myPC_HostName();
    const char* myPC_UserName();
    const char* myPC_WorkGroup();
    // "PRETTY_NAME VERSION_ID / kernel-release.kernel-version", read once; "Unknow" when unreadable.
    const char* myPC_Version_OS();
    // The SeqDisk-th physical disk under /sys/block in name order. Not cached.
    int myPC_GetDiskInfo(int SeqDisk, TZeltoDiskInfo* DiskInfo);
    // The first processor of /proc/cpuinfo; SeqCPU is only logged. Not cached.
    int myPC_GetCPUInfo(int SeqCPU, TZeltoCPUInfo* CPUInfo);

    // Program and file facts.
    // The running program's file: the full path, or "/" and the file name; "" when unreadable.
    const char* myAPP_InstanceFileName(int IncludePath);
    // "major.minor.tweak" of the file's version note, or "Unknow". One text per thread, overwritten
    // by the next call on that thread.
    const char* GetAppVersion_FileName(const char* FileNameToGetVersion);
    // Fails only when the file cannot be stat'ed; the version fields and the binary facts are
    // written only for a file that carries a version note.
    int UpdateInfoFile(const char* FileName, TFileInfo* RetFileInfo);

    // Network.
    // The first IPv4 address of an interface that is up and not loopback, else "127.0.0.1", into a
    // buffer of at least 16 bytes. HostSubnet_Return is not written.
    int IP_GetMyHostInfo(char* HostIP_Return, char* HostSubnet_Return);
    // The first IPv4 address of the name, into a buffer of at least 16 bytes.
    int IP_GetHostByname(const char* HostName, char* IP_Return);
    // Waits until a receive handle is readable or the send handle writable and returns that handle
    // (first of hRecv1, hRecv2, hSocketSend1); 0 when the time ran out, -1 on error. Negative
    // handles are left out; iSeg and iMsSeg both negative wait without a limit.
    int WaitHandle(int hRecv1, int hRecv2, int hSocketSend1, int iSeg, int iMsSeg);
};
