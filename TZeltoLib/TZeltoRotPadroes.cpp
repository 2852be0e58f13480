#include "TZeltoRotPadroes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TZeltoTrace.h"

namespace {

int gInitCount = 0;

// Raw room for ZTRP: constant-initialised, so the reference below is valid before any dynamic
// initialiser runs; the object itself is built and destroyed by TZeltoRotPadroesInit.
union TRotPadroesStorage {
    constexpr TRotPadroesStorage() {}
    ~TRotPadroesStorage() {}
    TZeltoRotPadroes object;
};
TRotPadroesStorage gStorage;

// Closes a stdio file when the routine leaves, whichever way it leaves.
struct TFileCloser {
    FILE* file;
    ~TFileCloser() {
        if (file != nullptr)
            std::fclose(file);
    }
};

}  // namespace

TZeltoRotPadroes& ZTRP = gStorage.object;

TZeltoRotPadroesInit::TZeltoRotPadroesInit() {
    if (gInitCount++ == 0)
        new (&gStorage.object) TZeltoRotPadroes();
}

TZeltoRotPadroesInit::~TZeltoRotPadroesInit() {
    if (--gInitCount == 0)
        ZTRP.~TZeltoRotPadroes();
}

TZeltoRotPadroes::TZeltoRotPadroes() = default;
TZeltoRotPadroes::~TZeltoRotPadroes() = default;

int TZeltoRotPadroes::XorWithKey(const void* Key, uint32_t LenKey, const void* Source, uint32_t Count,
                                 void* Dest) {
    if (Key == nullptr || Source == nullptr || Dest == nullptr || LenKey == 0 || Count == 0)
        return 0;
    const auto* key = static_cast<const uint8_t*>(Key);
    const auto* src = static_cast<const uint8_t*>(Source);
    auto* dst = static_cast<uint8_t*>(Dest);
    for (uint32_t i = 0; i < Count; i++)
        dst[i] = src[i] ^ key[i % LenKey];
    return 1;
}

uint32_t TZeltoRotPadroes::CopyMemInverseBytes(void* Dest, const void* Source, uint32_t Count) {
    if (Dest == nullptr || Source == nullptr) {
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoRotPadroes::CopyMemInverseBytes", __LINE__,
                  "Parametro invalido na Falha CopyMemInverseBytes, buffDest=[%p] buffOrigem=[%p]\n", Dest,
                  Source);
        return 0;
    }
    const auto* src = static_cast<const uint8_t*>(Source);
    auto* dst = static_cast<uint8_t*>(Dest);
    for (uint32_t i = 0; i < Count; i++)
        dst[Count - 1 - i] = src[i];
    return Count;
}

int TZeltoRotPadroes::LoadFileToMemory(const char* FileName, uint8_t** FileData, uint32_t* LenFileData) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPadroes::LoadFileToMemory",
                "<%s FileName=[%s] FileData=[%p] LenFileData=[%p]>\n", FileName ? FileName : "NULL",
                static_cast<void*>(FileData), static_cast<void*>(LenFileData));
    int result = 0;
    trace.Run([&] {
        if (FileName == nullptr)
            return;
        TFileCloser closer{std::fopen(FileName, "rb")};
        if (closer.file == nullptr)
            return;
        if (std::fseek(closer.file, 0, SEEK_END) != 0)
            return;
        const long size = std::ftell(closer.file);
        if (size <= 0 || static_cast<unsigned long>(size) >= 0xFFFFFFFFul)
            return;
        std::rewind(closer.file);
        auto* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size) + 1, 1));
        if (data == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha no malloc FileData, LenFileData=[%d]\n",
                      static_cast<int>(size));
            return;
        }
        if (std::fread(data, 1, static_cast<size_t>(size), closer.file) != static_cast<size_t>(size)) {
            std::free(data);
            return;
        }
        if (FileData != nullptr) {
            *FileData = data;
        } else {
            std::free(data);
        }
        if (LenFileData != nullptr)
            *LenFileData = static_cast<uint32_t>(size);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::AppendSaveFileToMemory(const char* FileName, const void* FileInMemory,
                                             uint32_t LenFileInMemory, const char* Mode) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPadroes::AppendSaveFileToMemory",
                "<%s FileName=[%s] FileInMemory=[%p] LenFileInMemory=[%d] Mode=[%s]>\n",
                FileName ? FileName : "NULL", FileInMemory, LenFileInMemory, Mode ? Mode : "NULL");
    int result = 0;
    trace.Run([&] {
        if (FileName == nullptr || Mode == nullptr)
            return;
        TFileCloser closer{std::fopen(FileName, Mode)};
        if (closer.file == nullptr)
            return;
        // One item of the whole length: writing nothing counts as failure.
        if (FileInMemory == nullptr || LenFileInMemory == 0)
            return;
        result = std::fwrite(FileInMemory, LenFileInMemory, 1, closer.file) == 1 ? 1 : 0;
        if (std::fflush(closer.file) != 0)
            result = 0;
    });
    return trace.Leave(result);
}

const char* TZeltoRotPadroes::FileNamePart(const char* FilePath) {
    if (FilePath[0] == 0)
        return FilePath;
    const char* last = std::strrchr(FilePath + 1, '/');
    return last != nullptr ? last : FilePath;
}

int TZeltoRotPadroes::FileNameFromPath(const char* FilePath, TZeltoMemory* Out) {
    if (FilePath == nullptr || Out == nullptr)
        return 0;
    return Out->Add(FileNamePart(FilePath));
}

char* TZeltoRotPadroes::FormatStr(const char* Format, va_list Args) {
    if (Format == nullptr)
        return nullptr;
    va_list measure;
    va_copy(measure, Args);
    const int len = std::vsnprintf(nullptr, 0, Format, measure);
    va_end(measure);
    if (len <= 0)
        return nullptr;
    auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (text == nullptr)
        return nullptr;
    va_list write;
    va_copy(write, Args);
    const int written = std::vsnprintf(text, static_cast<size_t>(len) + 1, Format, write);
    va_end(write);
    if (written != len) {
        std::free(text);
        return nullptr;
    }
    return text;
}

char* TZeltoRotPadroes::FormatStr(const char* Format, ...) {
    va_list args;
    va_start(args, Format);
    char* text = FormatStr(Format, args);
    va_end(args);
    return text;
}

int TZeltoRotPadroes::UpperCase(char* Text, int Len, char* Output) {
    if (Text == nullptr)
        return 0;
    const int count = Len < 0 ? static_cast<int>(std::strlen(Text)) : Len;
    char* out = Output != nullptr ? Output : Text;
    for (int i = 0; i < count; i++)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(Text[i])));
    return count;
}

int TZeltoRotPadroes::UpperCase(TZeltoMemory* Buffer) {
    if (Buffer == nullptr)
        return 0;
    if (Buffer->FileData == nullptr)
        return 0;
    return UpperCase(reinterpret_cast<char*>(Buffer->FileData), static_cast<int>(Buffer->LenFileData));
}

void TZeltoRotPadroes::NarrowCopy(char* Dest, const char16_t* Source, int Len) {
    if (Dest == nullptr || Source == nullptr)
        return;
    int count = Len;
    if (count < 0) {
        count = 0;
        while (Source[count] != 0)
            count++;
    }
    for (int i = 0; i < count; i++)
        Dest[i] = static_cast<char>(Source[i] & 0xFF);
    Dest[count] = 0;
}

const char* TZeltoRotPadroes::GetPlatform() {
    return sizeof(void*) == 8 ? "X64" : "X32";
}
const char* TZeltoRotPadroes::GetPlatformOS() {
    return "LNX";
}
