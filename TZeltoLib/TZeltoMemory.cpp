#include "TZeltoMemory.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TZeltoDebug.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// The longest content: its terminating zero must still fit in a 32-bit size.
constexpr uint64_t kMaxLength = UINT32_MAX - 1u;
// Smallest block handed out when growing, so that a run of tiny appends does not realloc each time.
constexpr uint64_t kMinCapacity = 16;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

bool PointsInto(const void* p, const uint8_t* block, uint32_t size) {
    if (p == nullptr || block == nullptr)
        return false;
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(block);
    return addr >= base && addr < base + size;
}

// A source inside the buffer's own storage would be moved or freed under the copy by the reserve
// step, so it is taken aside first. False only when that copy cannot be allocated.
bool DetachFrom(const uint8_t* block, uint32_t size, const uint8_t*& source, uint32_t len,
                MallocPtr<uint8_t>& aside) {
    if (!PointsInto(source, block, size))
        return true;
    aside.reset(static_cast<uint8_t*>(std::malloc(len != 0 ? len : 1)));
    if (!aside)
        return false;
    std::memcpy(aside.get(), source, len);
    source = aside.get();
    return true;
}

// Offset just past the first line end ("\n", else "\r"; "\n\r" and "\r\n" count as one), or 0.
uint32_t AfterFirstLineEnd(const uint8_t* data, uint32_t len) {
    const void* hit = std::memchr(data, '\n', len);
    if (hit == nullptr) {
        // Without any "\n" a "\r" cannot be part of a two-byte line end.
        hit = std::memchr(data, '\r', len);
        return hit == nullptr ? 0 : static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data) + 1;
    }
    uint32_t after = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data) + 1;
    if (after < len && data[after] == '\r')
        ++after;
    return after;
}

void WriteSource(uint8_t* dest, const uint8_t* source, uint32_t len, int invert) {
    if (len == 0)
        return;
    if (invert != 0) {
        ZTRP.CopyMemInverseBytes(dest, source, len);
    } else {
        std::memcpy(dest, source, len);
    }
}

// Where the search for the next occurrence may start after one was replaced at Offset: the content
// before it is unchanged and held none, so only an occurrence reaching into the change can be new.
uint32_t ResumeBefore(uint32_t offset, size_t lenSearch) {
    const size_t back = lenSearch - 1;
    return offset >= back ? static_cast<uint32_t>(offset - back) : 0;
}

}  // namespace

TZeltoMemory::~TZeltoMemory() {
    Clear();
}

int TZeltoMemory::Clear() {
    ZELTO_FRAME(trace, "TZeltoMemory::Clear");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard g(Mutex);
        if (FileData != nullptr) {
            // The spare capacity may still hold bytes of earlier, longer content.
            explicit_bzero(FileData, capacity);
            std::free(FileData);
        }
        FileData = nullptr;
        capacity = 0;
        LenFileData = 0;
        LineStart = 0;
        LineSize = 0;
        result = 1;
    });
    return result;
}

void TZeltoMemory::SetMaxSize(uint32_t Limit, uint32_t CutFullLineFlag) {
    MaxSize = Limit;
    CutFullLine = CutFullLineFlag;
}

int TZeltoMemory::SetStorage(uint64_t Bytes) {
    void* block = std::realloc(FileData, Bytes);
    if (block == nullptr)
        return 0;
    FileData = static_cast<uint8_t*>(block);
    capacity = static_cast<uint32_t>(Bytes);
    return 1;
}

int TZeltoMemory::Reserve(uint64_t Needed, const uint8_t** Source, uint32_t* LenSource, ReserveMode Mode) {
    const bool limited = MaxSize != 0 && Needed > MaxSize;
    const uint64_t length = limited ? MaxSize : Needed;
    if (length > kMaxLength)
        return 0;

    if (limited) {
        uint64_t excess = Needed - MaxSize;
        if (LenSource != nullptr && *LenSource > MaxSize) {
            if (Source != nullptr && *Source != nullptr)
                *Source += *LenSource - MaxSize;
            *LenSource = MaxSize;
        }
        if (Mode == ReserveMode::Append && CutFullLine != 0 && LenFileData > 0) {
            excess = std::max<uint64_t>(excess, AfterFirstLineEnd(FileData, LenFileData));
        }
        // In insert mode the newest bytes are the ones dropped, so that offsets into the content stay
        // valid; either way no more than the content can go.
        excess = std::min<uint64_t>(excess, LenFileData);
        if (Mode == ReserveMode::Append && excess > 0) {
            std::memmove(FileData, FileData + excess, LenFileData - excess);
        }
        LenFileData -= static_cast<uint32_t>(excess);
    }

    const uint64_t want = length + 1;
    if (want > capacity) {
        uint64_t grown = std::max({want, uint64_t{capacity} * 2, kMinCapacity});
        // A rolling buffer never needs more than its limit.
        if (MaxSize != 0)
            grown = std::min<uint64_t>(grown, uint64_t{MaxSize} + 1);
        grown = std::min<uint64_t>(grown, UINT32_MAX);
        if (!SetStorage(grown)) {
            Clear();
            return 0;
        }
    } else if (want < capacity / 4) {
        // Half full after shrinking, so that alternating small appends and deletes do not thrash.
        const uint64_t shrunk = std::max(want * 2, kMinCapacity);
        // Failing to give memory back loses nothing: the larger block stays in use.
        if (shrunk < capacity)
            SetStorage(shrunk);
    }
    FileData[LenFileData] = 0;
    return 1;
}

int TZeltoMemory::LoadFromMemory(const void* Source, uint32_t Len) {
    ZELTO_FRAME(trace, "TZeltoMemory::LoadFromMemory");
    int result = 0;
    trace.Run([&] {
        if (Source == nullptr && Len > 0)
            return;
        // Held across the clear so that no append of another thread lands between clear and load.
        TZeltoMutex::Guard g(Mutex);
        const uint8_t* source = static_cast<const uint8_t*>(Source);
        MallocPtr<uint8_t> aside;
        if (!DetachFrom(FileData, capacity, source, Len, aside))
            return;
        Clear();
        uint32_t len = Len;
        if (!Reserve(len, &source, &len, ReserveMode::Append))
            return;
        if (len > 0)
            std::memcpy(FileData, source, len);
        LenFileData = len;
        FileData[LenFileData] = 0;
        result = 1;
    });
    return result;
}

int TZeltoMemory::LoadFromFile(const char* FileName) {
    ZELTO_FRAME(trace, "TZeltoMemory::LoadFromFile");
    int result = 0;
    trace.Run([&] {
        if (FileName == nullptr)
            return;
        uint8_t* data = nullptr;
        uint32_t len = 0;
        if (!ZTRP.LoadFileToMemory(FileName, &data, &len))
            return;
        MallocPtr<uint8_t> owned(data);
        result = LoadFromMemory(owned.get(), len);
    });
    return result;
}

int TZeltoMemory::SaveToFile(const char* FileName) {
    if (FileName == nullptr)
        return 0;
    return ZTRP.AppendSaveFileToMemory(FileName, GetText(), LenFileData, "wb");
}

int TZeltoMemory::AddWithXOR(uint32_t InsertPos, const void* Key, uint32_t LenKey, const void* Source,
                             uint32_t Len, int Invert) {
    ZELTO_FRAME(trace, "TZeltoMemory::AddWithXOR");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard g(Mutex);
        const bool withKey = Key != nullptr && LenKey > 0;
        const uint8_t* source = static_cast<const uint8_t*>(Source);
        const uint8_t* key = static_cast<const uint8_t*>(Key);
        MallocPtr<uint8_t> sourceAside;
        MallocPtr<uint8_t> keyAside;
        if (!DetachFrom(FileData, capacity, source, Len, sourceAside))
            return;
        if (withKey && !DetachFrom(FileData, capacity, key, LenKey, keyAside))
            return;

        const uint32_t lenBefore = LenFileData;
        uint32_t len = Len;
        if (!Reserve(uint64_t{LenFileData} + Len, &source, &len, ReserveMode::Append))
            return;
        uint8_t* end = FileData + LenFileData;
        if (source == nullptr) {
            std::memset(end, 0, len);
        } else if (withKey) {
            if (!ZTRP.XorWithKey(key, LenKey, source, len, end))
                return;
        } else if (InsertPos != 0) {
            // A limit may have dropped leading bytes: the insert keeps its place relative to the
            // bytes that remain, and never lands past the end.
            const uint32_t dropped = lenBefore - LenFileData;
            const uint32_t pos = std::min(InsertPos > dropped ? InsertPos - dropped : 0, LenFileData);
            std::memmove(FileData + pos + len, FileData + pos, LenFileData - pos);
            WriteSource(FileData + pos, source, len, Invert);
        } else {
            WriteSource(end, source, len, Invert);
        }
        LenFileData += len;
        FileData[LenFileData] = 0;
        result = 1;
    });
    return result;
}

int TZeltoMemory::Alloc(uint32_t Len) {
    ZELTO_FRAME(trace, "TZeltoMemory::Alloc");
    int result = 0;
    trace.Run([&] { result = AddWithXOR(0, nullptr, 0, nullptr, Len, 0); });
    return result;
}

int TZeltoMemory::Add(const void* Source, uint32_t Len) {
    ZELTO_FRAME(trace, "TZeltoMemory::Add");
    int result = 0;
    trace.Run([&] { result = AddWithXOR(0, nullptr, 0, Source, Len, 0); });
    return result;
}

int TZeltoMemory::Add(const char* Text) {
    if (Text == nullptr)
        return 0;
    const size_t len = std::strlen(Text);
    if (len > kMaxLength)
        return 0;
    return Add(static_cast<const void*>(Text), static_cast<uint32_t>(len));
}

int TZeltoMemory::Add(const TZeltoMemory* Other) {
    if (Other == nullptr)
        return 0;
    return Add(static_cast<const void*>(Other->FileData), Other->LenFileData);
}

int TZeltoMemory::Add(const char16_t* Text, int Len) {
    if (Text == nullptr)
        return 0;
    const size_t units = Len < 0 ? std::char_traits<char16_t>::length(Text) : static_cast<size_t>(Len);
    if (units == 0 || units > INT_MAX)
        return 0;
    const uint32_t len = static_cast<uint32_t>(units);
    // Held across both steps so that the reserved bytes are still the last ones when written.
    TZeltoMutex::Guard g(Mutex);
    const int result = Alloc(len);
    if (result) {
        // Under a limit only the newest units fit, as for any other append.
        const uint32_t kept = (MaxSize != 0 && len > MaxSize) ? MaxSize : len;
        ZTRP.NarrowCopy(reinterpret_cast<char*>(FileData + LenFileData - kept), Text + (len - kept),
                        static_cast<int>(kept));
    }
    return result;
}

int TZeltoMemory::Add(uint8_t Byte) {
    return Add(static_cast<const void*>(&Byte), 1);
}

int TZeltoMemory::AddFormat(const char* Format, ...) {
    ZELTO_FRAME(trace, "TZeltoMemory::AddFormat");
    int result = 0;
    va_list args;
    va_start(args, Format);
    trace.Run([&] {
        if (Format == nullptr)
            return;
        MallocPtr<char> text(ZTRP.FormatStr(Format, args));
        if (!text)
            return;
        const size_t len = std::strlen(text.get());
        if (len == 0 || len > kMaxLength)
            return;
        result = Add(static_cast<const void*>(text.get()), static_cast<uint32_t>(len));
    });
    va_end(args);
    return result;
}

int TZeltoMemory::Insert(uint32_t Pos, const void* Source, uint32_t Len) {
    ZELTO_FRAME(trace, "TZeltoMemory::Insert");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard g(Mutex);
        if (LenFileData == 0 || Pos >= LenFileData) {
            result = Add(Source, Len);
            return;
        }
        if (Source == nullptr || Len == 0)
            return;
        const uint8_t* source = static_cast<const uint8_t*>(Source);
        MallocPtr<uint8_t> aside;
        if (!DetachFrom(FileData, capacity, source, Len, aside))
            return;
        uint32_t len = Len;
        if (!Reserve(uint64_t{LenFileData} + Len, &source, &len, ReserveMode::Insert))
            return;
        // A limit may have cut the content short of the position.
        const uint32_t pos = std::min(Pos, LenFileData);
        std::memmove(FileData + pos + len, FileData + pos, LenFileData - pos);
        std::memcpy(FileData + pos, source, len);
        LenFileData += len;
        FileData[LenFileData] = 0;
        result = 1;
    });
    return result;
}

int TZeltoMemory::DeleteBytes(uint32_t Pos, uint32_t Count) {
    ZELTO_FRAME(trace, "TZeltoMemory::DeleteBytes");
    int result = 0;
    trace.Run([&] {
        if (uint64_t{Pos} + Count > LenFileData)
            return;
        const uint32_t tail = LenFileData - Pos - Count;
        if (tail > 0)
            std::memmove(FileData + Pos, FileData + Pos + Count, tail);
        LenFileData -= Count;
        result = Reserve(LenFileData, nullptr, nullptr, ReserveMode::Append);
    });
    return result;
}

int TZeltoMemory::DeleteString(const char* Text) {
    ZELTO_FRAME(trace, "TZeltoMemory::DeleteString");
    int result = 0;
    trace.Run([&] {
        // An empty text would be found at the start forever.
        if (Text == nullptr || Text[0] == 0)
            return;
        const size_t lenText = std::strlen(Text);
        uint32_t from = 0;
        while (FileData != nullptr) {
            const char* content = reinterpret_cast<const char*>(FileData);
            const char* hit = std::strstr(content + from, Text);
            if (hit == nullptr)
                break;
            const uint32_t at = static_cast<uint32_t>(hit - content);
            if (!DeleteBytes(at, static_cast<uint32_t>(lenText)))
                return;
            from = ResumeBefore(at, lenText);
        }
        result = 1;
    });
    return result;
}

uint8_t* TZeltoMemory::FindInData(const char* Text) {
    ZELTO_FRAME(trace, "TZeltoMemory::FindInData");
    uint8_t* result = nullptr;
    trace.Run([&] {
        if (FileData == nullptr || Text == nullptr)
            return;
        char* hit = std::strstr(reinterpret_cast<char*>(FileData), Text);
        result = reinterpret_cast<uint8_t*>(hit);
    });
    return result;
}

int TZeltoMemory::ChangeString(const char* Search, const char* Replace) {
    static constexpr const char* kName = "TZeltoMemory::ChangeString";
    // An empty search text would be found at the start forever.
    if (Search == nullptr || Search[0] == 0) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Parametro invalido, BuffSearch=[%p]\n",
                  static_cast<const void*>(Search));
        return 0;
    }
    const size_t lenSearch = std::strlen(Search);
    const size_t lenReplace = Replace != nullptr ? std::strlen(Replace) : 0;
    if (lenReplace > kMaxLength)
        return 0;
    // A replacement holding the search text would be found again and again: the search then goes on
    // after each replacement instead.
    const bool resumeAfter = lenReplace > 0 && std::strstr(Replace, Search) != nullptr;
    int count = 1;
    uint32_t from = 0;
    while (FileData != nullptr) {
        const char* content = reinterpret_cast<const char*>(FileData);
        const char* hit = std::strstr(content + from, Search);
        if (hit == nullptr)
            break;
        const uint32_t at = static_cast<uint32_t>(hit - content);
        if (!DeleteBytes(at, static_cast<uint32_t>(lenSearch))) {
            showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Falha na DeleteBytes\n");
            return 0;
        }
        if (lenReplace > 0 && !Insert(at, Replace, static_cast<uint32_t>(lenReplace))) {
            showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Falha ao inserir dados\n");
            return 0;
        }
        ++count;
        const uint64_t next = resumeAfter ? uint64_t{at} + lenReplace : ResumeBefore(at, lenSearch);
        from = static_cast<uint32_t>(std::min<uint64_t>(next, LenFileData));
    }
    return count;
}

int TZeltoMemory::GetBetween(const char* StartMarker, const char* StopMarker, TZeltoMemory* Output) {
    if (Output == nullptr || FileData == nullptr)
        return 0;
    const char* content = reinterpret_cast<const char*>(FileData);
    const char* begin = nullptr;
    const char* end = nullptr;
    if (StartMarker != nullptr || StopMarker != nullptr) {
        begin = content;
        if (StartMarker != nullptr) {
            begin = std::strstr(content, StartMarker);
            if (begin != nullptr)
                begin += std::strlen(StartMarker);
        }
        if (begin != nullptr) {
            end = StopMarker != nullptr ? std::strstr(begin, StopMarker) : content + LenFileData;
        }
    }
    if (end == nullptr) {
        Output->Clear();
        return 0;
    }
    const auto len = static_cast<uint32_t>(end - begin);
    // Loading rather than clearing first keeps the text alive when the output is this buffer.
    if (Output == this)
        return LoadFromMemory(begin, len);
    Output->Clear();
    return Output->Add(static_cast<const void*>(begin), len);
}

void TZeltoMemory::FirstLine() {
    LineStart = 0;
    LineSize = 0;
    if (FileData != nullptr && LenFileData > 0) {
        const void* hit = std::memchr(FileData, '\n', LenFileData);
        LineSize =
            hit != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - FileData) : LenFileData;
    }
    showDEBUG(DBG_DATA, __FILE__, "TZeltoMemory::FirstLine", __LINE__,
              "FileData=[%p] LineStart=[%d] LenFileData=[%d] PosFimLine=[%d] LineSize=[%d]\n",
              static_cast<void*>(FileData), static_cast<int>(LineStart), static_cast<int>(LenFileData),
              static_cast<int>(LineStart + LineSize), static_cast<int>(LineSize));
}

void TZeltoMemory::NextLine() {
    if (FileData == nullptr || LineStart >= LenFileData)
        return;
    const uint64_t start = uint64_t{LineStart} + LineSize + 1;
    if (start >= LenFileData) {
        LineStart = static_cast<uint32_t>(std::min<uint64_t>(start, UINT32_MAX));
        LineSize = 0;
    } else {
        LineStart = static_cast<uint32_t>(start);
        const uint32_t rest = LenFileData - LineStart;
        const void* hit = std::memchr(FileData + LineStart, '\n', rest);
        LineSize = hit != nullptr
                       ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - (FileData + LineStart))
                       : rest;
    }
    showDEBUG(DBG_DATA, __FILE__, "TZeltoMemory::NextLine", __LINE__,
              "FileData=[%p] LineStart=[%d] LenFileData=[%d] PosFimLine=[%d] LineSize=[%d]\n",
              static_cast<void*>(FileData), static_cast<int>(LineStart), static_cast<int>(LenFileData),
              static_cast<int>(LineStart + LineSize), static_cast<int>(LineSize));
}

int TZeltoMemory::GetLine(TZeltoMemory* Output) {
    if (Output == nullptr || FileData == nullptr || LineStart >= LenFileData)
        return 0;
    // The cursor is not moved by edits of the content; never read past what is there now.
    const uint32_t size = std::min(LineSize, LenFileData - LineStart);
    if (size == 0) {
        Output->Clear();
        return 1;
    }
    const uint8_t* line = FileData + LineStart;
    int result = 0;
    if (Output == this) {
        result = LoadFromMemory(line, size);
    } else {
        Output->Clear();
        result = Output->Add(static_cast<const void*>(line), size);
    }
    if (result)
        Output->DeleteString("\n");
    return result;
}
