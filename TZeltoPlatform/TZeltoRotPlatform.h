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
    // Blocks SIGINT and SIGTERM for the calling thread (and the threads it starts later), so that
    // WaitTerminationSignal can take them; returns 1 on success.
    int BlockTerminationSignals();
    // Waits for SIGINT or SIGTERM and returns the signal number.
    int WaitTerminationSignal();

    // Machine facts, cached for the life of the process.
    const char* myPC_HostName();
    const char* myPC_UserName();
    const char* myPC_WorkGroup();
    const char* myPC_Version_OS();
    int myPC_GetDiskInfo(int SeqDisk, TZeltoDiskInfo* DiskInfo);
    int myPC_GetCPUInfo(int SeqCPU, TZeltoCPUInfo* CPUInfo);

    // Program and file facts.
    const char* myAPP_InstanceFileName(int IncludePath);
    const char* GetAppVersion_FileName(const char* FileNameToGetVersion);
    int UpdateInfoFile(const char* FileName, TFileInfo* RetFileInfo);

    // Network.
    int IP_GetMyHostInfo(char* HostIP_Return, char* HostSubnet_Return);
    int IP_GetHostByname(const char* HostName, char* IP_Return);
    int WaitHandle(int hRecv1, int hRecv2, int hSocketSend1, int iSeg, int iMsSeg);
};
