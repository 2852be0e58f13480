// The standard routines and the application identity, reached through the global ZTRP.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "../TZeltoPlatform/TZeltoRotPlatform.h"
#include "TZeltoList.h"
#include "TZeltoMemory.h"
#include "TZeltoMutex.h"

enum TCryptoAlgoritm : int32_t;
class TZeltoCrypto;
class TZeltoTrace;

class TZeltoMessageBoxPresenter;

class TZeltoRotPadroes : public TZeltoRotPlatform {
  public:
    TZeltoRotPadroes();
    ~TZeltoRotPadroes();
    TZeltoRotPadroes(const TZeltoRotPadroes&) = delete;
    TZeltoRotPadroes& operator=(const TZeltoRotPadroes&) = delete;

    // Bytes.
    int XorWithKey(const void* Key, uint32_t LenKey, const void* Source, uint32_t Count, void* Dest);
    uint32_t CopyMemInverseBytes(void* Dest, const void* Source, uint32_t Count);

    // Files and directories. A directory is no file: FileExists gives 0 for it.
    int FileExists(const char* FileName);
    int DirectoryExists(const char* PathName);
    // Makes sure the directory exists; recursive: every missing level from the outermost in.
    // Paths of any length are taken whole (never cut); the system's limits make an overlong one fail.
    int CreatePath(const char* PathName, int CreateRecursive);
    int LoadFileToMemory(const char* FileName, uint8_t** FileData, uint32_t* LenFileData);
    int AppendSaveFileToMemory(const char* FileName, const void* FileInMemory, uint32_t LenFileInMemory,
                               const char* Mode = "wb");
    // The part of the path from its last "/" on, the "/" included; the search starts at the
    // second character, and a path without a further "/" is its own name part.
    const char* FileNamePart(const char* FilePath);
    // Appends FileNamePart of the path to Out.
    int FileNameFromPath(const char* FilePath, TZeltoMemory* Out);

    // Texts. FormatStr returns a malloc'd text the caller frees, or null when it formats to nothing.
    char* FormatStr(const char* Format, va_list Args) __attribute__((format(printf, 2, 0)));
    char* FormatStr(const char* Format, ...) __attribute__((format(printf, 2, 3)));
    int UpperCase(char* Text, int Len = -1, char* Output = nullptr);
    // Loads Text into Buffer (unless it is the buffer's own content) and upper-cases it there.
    int UpperCase(const char* Text, TZeltoMemory* Buffer);
    int UpperCase(TZeltoMemory* Buffer);
    void NarrowCopy(char* Dest, const char16_t* Source, int Len);

    // Numbers from at most the first 19 characters (a negative Len: up to the terminator), read as
    // the C library reads them in the "C" locale; a null text gives 0, an out-of-range one saturates.
    int64_t TextToInt(const char* Text, int Len);
    int64_t TextToInt(const char* Text);
    double TextToFloat(const char* Text, int Len);
    double TextToFloat(const char* Text);

    // Pool texts: each thread has its own five blocks, reused in turn, so a text stays valid until
    // the same thread has asked for five more. The blocks belong to the pool.
    char* AllocControl_GetNextBuffer(size_t Size);
    const char* ToChar(const char16_t* Text, int Len = -1);
    const char* CharToHexAscii(const void* buff, uint32_t lenBuff, int BytesPerLine = 0, int Prefix0x = 0);

    const char* YesNoText(int Flag);
    uint16_t SwapBytes16(uint16_t Value);
    int HostnameIsIPV4(const char* HostName);

    const char* GetPlatform();
    const char* GetPlatformOS();
    // The running program's own version text (major.minor.fourth), read once.
    const char* myAPP_InstanceFileVersion();

    // The machine identifier: the raw MD5 (TCA_MD5), CRC-32 (TCA_CRC32) or SHA-256 (TCA_SHA) of the
    // host name, the user name when UseUserLogin is set, and the facts of the first disk and the
    // processor, put into ResultZTID (which may be null to only compute). The digests are computed
    // once per object; a failed computation is tried again on the next call.
    int myPC_UniqueZTID(TCryptoAlgoritm ZeltoCryptoAlgoritm, int UseUserLogin, TZeltoMemory* ResultZTID);

    // The window layer's message box (flags and results in TZeltoMessageBoxPresenter.h); 3 when no
    // presenter is registered or it cannot make a box. Texts are UTF-8; the UTF-16 form converts.
    int MessageBoxW(const char* Text, const char* Title, int Flags);
    int MessageBoxW(const char16_t* Text, const char16_t* Title, int Flags);
    void SetMessageBoxPresenter(TZeltoMessageBoxPresenter* Presenter);
    // The boxes MessageBoxW is showing, innermost last.
    TZeltoList ListMessageBox;

    // Application identity, filled by start-up.
    TZeltoMemory ModulePathBuffer;
    TZeltoMemory ModulePathInstallBuffer;
    TZeltoMemory TitleShowBuffer;
    const char* myAPP_ModulePath = "";
    const char* myAPP_ModulePathInstall = "";
    const char* myAPP_ModulePathConfig = "";
    const char* myAPP_VersionInstall = "";
    const char* myAPP_ProductVersion = "";
    const char* myAPP_ModuleName = "";
    const char* myAPP_ModuleDesc = "";
    const char* myAPP_ModuleRegName = "";
    int myAPP_ConfigStore = 0;
    const char* myAPP_ProductCode = "";
    const char* myAPP_ProductName = "";
    const char* myAPP_TitleShow = "";
    const char* myAPP_BuildBinaryExt = "";
    int myAPP_BuildIsDebug = 0;
    int myAPP_UsageReportOff = 0;
    int myAPP_ShowExceptionWindow = 0;

    // Seconds added to UTC by the clock; process-wide.
    int32_t TimeZoneUTC_Sec = 0;

  private:
    TZeltoMessageBoxPresenter* messageBoxPresenter = nullptr;

    // One level of CreatePath: 1 when the directory is there afterwards, whoever made it.
    int EnsureDirectory(const char* PathName);
    // Fills the identifier's six digests; 1 on success.
    int ComputeZTID(TZeltoTrace& trace);
    int ComputeZTIDVariant(TZeltoCrypto& crypto, int Variant, const TZeltoDiskInfo& Disk,
                           const TZeltoCPUInfo& CPU);

    // The identifier's cache, [0] without and [1] with the user name. The lock keeps two threads from
    // computing it at once and from reading it while it is being filled.
    TZeltoMutex ztidMutex;
    int ztidComputed = 0;
    TZeltoMemory ztidMD5[2];
    TZeltoMemory ztidCRC32[2];
    TZeltoMemory ztidSHA256[2];
};

// ZTRP lives from before the first static initialiser that includes this header until after the
// last static destructor: every translation unit holds one TZeltoRotPadroesInit, and the first to
// initialise constructs the object, the last to finalise destroys it.
extern TZeltoRotPadroes& ZTRP;

struct TZeltoRotPadroesInit {
    TZeltoRotPadroesInit();
    ~TZeltoRotPadroesInit();
};
static TZeltoRotPadroesInit zeltoRotPadroesInit;
