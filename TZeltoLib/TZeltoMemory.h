// The library's growable byte buffer. The content may hold any bytes and is always followed by a
// zero byte, so it can be used as a zero-terminated text as well.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TZeltoMutex.h"

class TZeltoMemory {
  public:
    TZeltoMemory() = default;
    ~TZeltoMemory();
    TZeltoMemory(const TZeltoMemory&) = delete;
    TZeltoMemory& operator=(const TZeltoMemory&) = delete;

    int Clear();
    void SetMaxSize(uint32_t Limit, uint32_t CutFullLineFlag);

    int LoadFromMemory(const void* Source, uint32_t Len);
    int LoadFromFile(const char* FileName);
    int SaveToFile(const char* FileName);

    int AddWithXOR(uint32_t InsertPos, const void* Key, uint32_t LenKey, const void* Source, uint32_t Len,
                   int Invert);
    int Alloc(uint32_t Len);
    int Add(const void* Source, uint32_t Len);
    // A literal null source appends zeros, as the byte form does (and not the UTF-16 form).
    int Add(std::nullptr_t, uint32_t Len) { return Add(static_cast<const void*>(nullptr), Len); }
    int Add(const char* Text);
    int Add(const TZeltoMemory* Other);
    int Add(const char16_t* Text, int Len = -1);
    int Add(uint8_t Byte);
    int AddFormat(const char* Format, ...) __attribute__((format(printf, 2, 3)));

    int Insert(uint32_t Pos, const void* Source, uint32_t Len);
    int DeleteBytes(uint32_t Pos, uint32_t Count);
    int DeleteString(const char* Text);

    uint8_t* FindInData(const char* Text);
    int ChangeString(const char* Search, const char* Replace);
    int GetBetween(const char* StartMarker, const char* StopMarker, TZeltoMemory* Output);

    void FirstLine();
    void NextLine();
    int GetLine(TZeltoMemory* Output);

    // The content as a text (never null: an empty buffer gives "").
    const char* GetText() const { return FileData ? reinterpret_cast<const char*>(FileData) : ""; }

    TZeltoMutex Mutex;
    uint32_t MaxSize = 0;
    uint32_t CutFullLine = 0;
    uint8_t* FileData = nullptr;
    uint32_t LenFileData = 0;
    uint32_t LineStart = 0;
    uint32_t LineSize = 0;

  private:
    enum class ReserveMode { Append, Insert };
    int Reserve(uint64_t Needed, const uint8_t** Source, uint32_t* LenSource, ReserveMode Mode);
    int SetStorage(uint64_t Bytes);

    // Bytes allocated behind FileData (at least LenFileData + 1). Growth is geometric so that
    // building a large buffer by small appends stays linear.
    uint32_t capacity = 0;
};
