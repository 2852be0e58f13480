// A file on disk: a standard-library stream plus the facts of the file it was opened on.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../TZeltoPlatform/TZeltoRotPlatform.h"

class TZeltoFile {
  public:
    TZeltoFile() = default;
    ~TZeltoFile();
    TZeltoFile(const TZeltoFile&) = delete;
    TZeltoFile& operator=(const TZeltoFile&) = delete;

    // Opens with a standard mode text ("rb", "wb", "ab", ...) and fills FileInfo. 0 when the file
    // cannot be opened; otherwise the result of reading its facts (the stream stays open either way).
    int Open(const char* FileName, const char* Mode);
    int Close();
    // The number of bytes read, or -1 when no stream is open.
    int64_t Read(void* Buffer, uint32_t Count);
    // 1 when all the bytes went out as one item.
    int Write(const void* Bytes, uint32_t Len);
    // The stream's size in bytes, leaving the position where it was; -1 when no stream is open.
    int64_t GetSize();
    int Flush();
    // Flush, then have the system put the file's data on its disk, so that a power loss keeps it.
    int Sync();
    // Cuts the file to Size bytes (the stream's position is left alone); 1 on success.
    int Truncate(int64_t Size);

    FILE* File = nullptr;
    TFileInfo FileInfo;
};
