/*
 * Implements the routines behind ZTRP: byte helpers, file and directory checks, text formatting
 * and case, number reading that ignores the locale, a rotating pool of text blocks for each
 * thread, an IPv4 test, the cached machine identifier and the bridge to the message box. ZTRP is a
 * reference into raw static storage; the header's TZeltoRotPadroesInit objects construct it in the
 * first initialiser and destroy it in the last finaliser. Pool texts from ToChar and
 * CharToHexAscii come from AllocControl_GetNextBuffer, which hands each thread five zeroed blocks
 * in turn. The identifier's digests are computed under ztidMutex on the first successful call and
 * then served from six cached buffers. Most public routines run their body inside a trace frame
 * and return through its Leave.
 */
#include "TZeltoRotPadroes.h"

#include <locale.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "TZeltoCrypto.h"
#include "TZeltoMessageBoxPresenter.h"
#include "TZeltoTrace.h"

namespace {

// Shared with EnsureDirectory, so a failure at one level is logged under the public routine's
// name.
constexpr const char* kCreatePathName = "TZeltoRotPadroes::CreatePath";

// Counts the live TZeltoRotPadroesInit objects; only the step from 0 to 1 constructs ZTRP and only
// the step back to 0 destroys it.
int gInitCount = 0;

// Raw room for ZTRP: constant-initialised, so the reference below is valid before any dynamic
// initialiser runs; the object itself is built and destroyed by TZeltoRotPadroesInit.
union TRotPadroesStorage {
    // Deliberately empty: the member is not constructed here, so static initialisation never runs
    // TZeltoRotPadroes's constructor behind the counter's back.
    constexpr TRotPadroesStorage() {}
    // Empty as well, so the end of the program never destroys the object a second time after the
    // counter already did.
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

// Keeps the trace's "%s" arguments from ever receiving a null pointer.
const char* TextOrNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

// stat follows links, so a link to a directory also counts as a directory here.
bool IsDirectory(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The rotating text pool, one per thread: a pool shared by all threads would let one thread
// reallocate a block while another still reads the text in it. Plain data, so that it stays usable
// until the thread is really gone; the reaper frees the blocks when the thread ends.
constexpr int kPoolSlots = 5;

struct TTextPool {
    // Each slot's block is owned by the pool and reallocated in place; callers only borrow it.
    char* block[kPoolSlots];
    // The real byte size of each block, including the room for the terminator.
    size_t capacity[kPoolSlots];
    // The slot the next request takes; it wraps from 4 back to 0.
    int next;
    // Set once the reaper has been pointed at this thread's pool.
    bool reaperArmed;
};

// Also the pool's reset, used by the reaper at thread exit and by ZTRP's destructor for the thread
// that destroys it.
void FreeTextPool(TTextPool& pool) {
    for (int i = 0; i < kPoolSlots; i++) {
        std::free(pool.block[i]);
        pool.block[i] = nullptr;
        pool.capacity[i] = 0;
    }
    pool.next = 0;
}

// constinit with all-zero members: every thread starts with empty slots, and no dynamic
// initialiser is needed.
constinit thread_local TTextPool tTextPool{};

struct TTextPoolReaper {
    TTextPool* pool = nullptr;
    ~TTextPoolReaper() {
        if (pool != nullptr)
            FreeTextPool(*pool);
    }
};
// Unlike the pool, this one has a destructor, so first touching it in a thread registers its
// cleanup at that thread's exit.
thread_local TTextPoolReaper tTextPoolReaper;

TTextPool& ThisThreadPool() {
    // Armed once per thread: after the reaper has run (the main thread's runs before the static
    // destructors) the pool still works, and ZTRP's destructor frees what it then holds.
    if (!tTextPool.reaperArmed) {
        // Touching the reaper here is what makes the thread's exit free the pool.
        tTextPoolReaper.pool = &tTextPool;
        tTextPool.reaperArmed = true;
    }
    return tTextPool;
}

// A block may serve a smaller request, so that a slot asked for similar sizes keeps its block; one
// far larger than needed is cut down rather than zeroed again on every turn.
bool BlockServes(size_t capacity, size_t need) {
    // Example: needing 100 bytes, a block of 400 serves (300 spare, at most 356 allowed) but one
    // of 500 does not (400 spare) and is reallocated down to 100; a block smaller than needed
    // never serves.
    return capacity >= need && capacity - need <= need + 256;
}

// The numeric readers see at most the first 19 characters, never past the text's terminator.
constexpr int kNumberWindow = 19;

struct TNumberWindow {
    TNumberWindow(const char* source, int len) {
        // A negative Len, or one beyond the window, reads up to 19 characters; a shorter Len reads
        // just that many.
        const int max = len < 0 || len > kNumberWindow ? kNumberWindow : len;
        // Stopping at the terminator keeps a short text from being read past its end; the rest of
        // the window stays zero, so it is always terminated.
        for (int i = 0; i < max && source[i] != 0; i++)
            text[i] = source[i];
    }
    char text[kNumberWindow + 1] = {};
};

// Numbers on the wire and in the settings always use ".": the programs' toolkit switches the
// process to the user's locale, where the decimal separator may be ",".
locale_t NumericLocaleC() {
    // Made once and kept for the process's life; newlocale gives a null locale on failure, which
    // TextToFloat checks.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsIPV4Segment(const char* start, const char* end) {
    // Pointer difference, so an empty segment (two dots in a row, or a leading or trailing dot)
    // gives 0 and fails.
    const auto len = end - start;
    if (len < 1 || len > 3)
        return false;
    for (const char* p = start; p < end; p++) {
        if (*p < '0' || *p > '9')
            return false;
    }
    // Only digits reach here, so the value is the segment's number; leading zeros pass, "010"
    // reading as 10, while "256" fails.
    return ZTRP.TextToInt(start, static_cast<int>(len)) <= 255;
}

// Writes no terminator; the pool block it fills was zeroed beforehand, and that supplies it.
void WriteHex(char* out, const uint8_t* bytes, uint32_t count, int bytesPerLine, bool prefix0x) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < count; i++) {
        if (prefix0x) {
            *out++ = '0';
            *out++ = 'x';
        }
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
        if (prefix0x && i + 1 < count)
            *out++ = ',';
        // Example: with 4 bytes per line and 10 bytes, a line feed follows the 4th and the 8th
        // byte, never the last one.
        if (bytesPerLine > 0 && i > 0 && i + 1 < count && (i + 1) % static_cast<uint32_t>(bytesPerLine) == 0)
            *out++ = '\n';
    }
}

// The text is measured with one copy of the list and written with another, because vsnprintf
// consumes the va_list it is given.
char* FormatNew(const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An empty result counts as nothing to return, so a format producing "" gives null.
    if (len <= 0)
        return nullptr;
    auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (text == nullptr)
        return nullptr;
    va_list write;
    va_copy(write, args);
    const int written = std::vsnprintf(text, static_cast<size_t>(len) + 1, format, write);
    va_end(write);
    // A length different from the measured one means the arguments changed between the two passes;
    // the text is dropped.
    if (written != len) {
        std::free(text);
        return nullptr;
    }
    return text;
}

// A pool block of exactly Bytes bytes for the routine Name, or null after logging the failure.
char* TakePoolBlock(uint64_t bytes, const char* name) {
    // AllocControl_GetNextBuffer adds one byte for a terminator, so asking for bytes - 1 yields a
    // block of exactly bytes; zero, or anything beyond size_t, is refused.
    char* block = bytes > 0 && bytes <= SIZE_MAX ? ZTRP.AllocControl_GetNextBuffer(bytes - 1) : nullptr;
    if (block == nullptr)
        showDEBUG(DBG_ERROR, __FILE__, name, __LINE__, "Erro no AllocControl_GetNextBuffer na %s\n", name);
    return block;
}

// A machine fact joins the identifier's input as it is, without terminator or separator; one that
// is empty or could not be read adds nothing.
bool AddFact(TZeltoCrypto& crypto, const char* fact) {
    return fact == nullptr || fact[0] == 0 || crypto.Add(fact, -1) != 0;
}

// Expects a code point up to U+10FFFF; surrogates never reach here from Utf8FromUtf16.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    // Lead byte, then six bits per continuation byte from the top down.
    const int continuation = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    // Example: U+00E9 has one continuation byte; the lead is 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29
    // = 0xA9.
    out += static_cast<char>(kLead[continuation] | (c >> (6 * continuation)));
    for (int shift = 6 * (continuation - 1); shift >= 0; shift -= 6)
        out += static_cast<char>(0x80 | ((c >> shift) & 0x3F));
}

// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD, a null text is empty.
std::string Utf8FromUtf16(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; p != nullptr && *p != 0; p++) {
        char32_t c = *p;
        // A high surrogate is joined only with the low one right after it; the terminator fails
        // the range test, so a trailing high surrogate is never paired with it.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            p++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// A shown box leaves the open list and is released however the showing ends.
struct TOpenMessageBox {
    // The list the box was put into; the destructor removes the box from it.
    TZeltoList& list;
    // Stored so the box is released by the same presenter that created it.
    TZeltoMessageBoxPresenter* presenter;
    void* box;
    ~TOpenMessageBox() {
        list.Delete(box);
        presenter->Release(box);
    }
};

}  // namespace

// Binds to the storage's member without any code running; the object behind it is valid only while
// the init counter is above zero.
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

TZeltoRotPadroes::~TZeltoRotPadroes() {
    // tTextPool names the calling thread's pool, so this frees the blocks of the thread that
    // destroys ZTRP, normally the main thread during static destruction.
    FreeTextPool(tTextPool);
}

int TZeltoRotPadroes::XorWithKey(const void* Key, uint32_t LenKey, const void* Source, uint32_t Count,
                                 void* Dest) {
    // Returns 0 and leaves Dest untouched on any null pointer or zero length.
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
                "<%s FileName=[%s] FileData=[%p] LenFileData=[%p]>\n", TextOrNull(FileName),
                static_cast<void*>(FileData), static_cast<void*>(LenFileData));
    int result = 0;
    trace.Run([&] {
        if (FileName == nullptr)
            return;
        // The closer shuts the file on every return out of the lambda, including the early ones
        // below.
        TFileCloser closer{std::fopen(FileName, "rb")};
        if (closer.file == nullptr)
            return;
        if (std::fseek(closer.file, 0, SEEK_END) != 0)
            return;
        const long size = std::ftell(closer.file);
        // An empty file, a failed ftell (-1) or a size that does not fit LenFileData is refused.
        if (size <= 0 || static_cast<unsigned long>(size) >= 0xFFFFFFFFul)
            return;
        std::rewind(closer.file);
        // One extra zero byte, so the loaded data can also be read as a terminated text; the
        // caller frees it with free.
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
                "<%s FileName=[%s] FileInMemory=[%p] LenFileInMemory=[%d] Mode=[%s]>\n", TextOrNull(FileName),
                FileInMemory, LenFileInMemory, TextOrNull(Mode));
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
        // fwrite with the whole length as one item returns 1 only when every byte was written.
        result = std::fwrite(FileInMemory, LenFileInMemory, 1, closer.file) == 1 ? 1 : 0;
        // A failed flush means buffered bytes were lost, so the result turns to 0 even after a
        // full fwrite.
        if (std::fflush(closer.file) != 0)
            result = 0;
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::FileExists(const char* FileName) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoRotPadroes::FileExists", "<%s FileName=[%s]>\n",
                TextOrNull(FileName));
    int result = 0;
    trace.Run([&] {
        if (FileName == nullptr)
            return;
        TFileCloser closer{std::fopen(FileName, "rb")};
        // Here a directory opens for reading too; the callers want a file they can load.
        result = closer.file != nullptr && !IsDirectory(FileName) ? 1 : 0;
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::DirectoryExists(const char* PathName) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPadroes::DirectoryExists", "<%s PathName=[%s]>\n",
                TextOrNull(PathName));
    int result = 0;
    // A null path counts as no directory.
    trace.Run([&] { result = PathName != nullptr && IsDirectory(PathName) ? 1 : 0; });
    return trace.Leave(result);
}

int TZeltoRotPadroes::CreatePath(const char* PathName, int CreateRecursive) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, kCreatePathName, "<%s PathName=[%s] CreateRecursive=[%d]>\n",
                TextOrNull(PathName), CreateRecursive);
    int result = 0;
    trace.Run([&] {
        if (PathName == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, PathName=[NULL]\n");
            return;
        }
        // The trailing "/" lets the loop below find the last component as well; for a plain call,
        // EnsureDirectory receives the path with that slash.
        const std::string path = std::string(PathName) + "/";
        if (CreateRecursive == 0) {
            result = EnsureDirectory(path.c_str());
            return;
        }
        // Every prefix ending before a "/", from the outermost in; the root's empty prefix is
        // there already.
        for (size_t slash = path.find('/', 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            // Stops at the first level that cannot be made, leaving the outer levels already
            // created in place.
            if (!EnsureDirectory(path.substr(0, slash).c_str()))
                return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::EnsureDirectory(const char* PathName) {
    // Checked first, so an existing directory never counts as a failed creation.
    if (DirectoryExists(PathName) || CreateDir(PathName))
        return 1;
    // errno is saved at once, because the stat in the next check may overwrite it.
    const int error = errno;
    // Both programs may start at once: a directory the other one made in between is no failure.
    if (DirectoryExists(PathName))
        return 1;
    showDEBUG(DBG_ERROR, __FILE__, kCreatePathName, __LINE__, "Falha na CreateDir, PathName=[%s] Erro=[%s]\n",
              PathName, GetErrorMessage(static_cast<uint32_t>(error)));
    return 0;
}

const char* TZeltoRotPadroes::FileNamePart(const char* FilePath) {
    // The search below starts at the second character, which an empty text does not have.
    if (FilePath[0] == 0)
        return FilePath;
    // Starting past the first character makes "/dir" its own name part; example: "/a/b.txt" gives
    // "/b.txt".
    const char* last = std::strrchr(FilePath + 1, '/');
    return last != nullptr ? last : FilePath;
}

int TZeltoRotPadroes::FileNameFromPath(const char* FilePath, TZeltoMemory* Out) {
    if (FilePath == nullptr || Out == nullptr)
        return 0;
    // The return value is whatever Out->Add reports.
    return Out->Add(FileNamePart(FilePath));
}

char* TZeltoRotPadroes::FormatStr(const char* Format, va_list Args) {
    ZELTO_FRAME(trace, "TZeltoRotPadroes::FormatStr");
    char* text = nullptr;
    trace.Run([&] {
        if (Format != nullptr)
            text = FormatNew(Format, Args);
    });
    return text;
}

char* TZeltoRotPadroes::FormatStr(const char* Format, ...) {
    va_list args;
    va_start(args, Format);
    // The va_list form reads Args through its own copies, so it is still valid for the va_end that
    // follows.
    char* text = FormatStr(Format, args);
    va_end(args);
    return text;
}

int TZeltoRotPadroes::UpperCase(char* Text, int Len, char* Output) {
    if (Text == nullptr)
        return 0;
    // A negative Len upper-cases up to the terminator; a given Len may cover bytes past it.
    const int count = Len < 0 ? static_cast<int>(std::strlen(Text)) : Len;
    // Without Output the text is changed in place; an Output receives count characters and no
    // terminator.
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
    // Works on LenFileData bytes, not on the text up to its terminator.
    return UpperCase(reinterpret_cast<char*>(Buffer->FileData), static_cast<int>(Buffer->LenFileData));
}

int TZeltoRotPadroes::UpperCase(const char* Text, TZeltoMemory* Buffer) {
    if (Text == nullptr || Buffer == nullptr)
        return 0;
    // LoadFromMemory copes with a text that lies inside the buffer it replaces.
    if (Text != Buffer->GetText() && !Buffer->LoadFromMemory(Text, static_cast<uint32_t>(std::strlen(Text))))
        return 0;
    return UpperCase(Buffer);
}

void TZeltoRotPadroes::NarrowCopy(char* Dest, const char16_t* Source, int Len) {
    if (Dest == nullptr || Source == nullptr)
        return;
    // A negative Len counts up to the terminator.
    int count = Len;
    if (count < 0) {
        count = 0;
        while (Source[count] != 0)
            count++;
    }
    for (int i = 0; i < count; i++)
        Dest[i] = static_cast<char>(Source[i] & 0xFF);
    // Dest needs count + 1 bytes for this terminator.
    Dest[count] = 0;
}

const char* TZeltoRotPadroes::GetPlatform() {
    // Chosen by pointer size at compile time: 8-byte pointers report "X64", all others "X32".
    return sizeof(void*) == 8 ? "X64" : "X32";
}
const char* TZeltoRotPadroes::GetPlatformOS() {
    return "LNX";
}

const char* TZeltoRotPadroes::myAPP_InstanceFileVersion() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRotPadroes::myAPP_InstanceFileVersion", "<%s>\n");
    // Filled once, never freed: the text stays valid for the process's life.
    static TZeltoMemory* version = nullptr;
    static std::once_flag once;
    trace.Run([&] {
        // call_once makes concurrent first callers wait for a single fill.
        std::call_once(once, [&] {
            auto* text = new TZeltoMemory;
            text->Add(GetAppVersion_FileName(myAPP_InstanceFileName(1)));
            version = text;
        });
    });
    trace.Leave();
    // "Unknow" only when the version text was never set.
    return version != nullptr ? version->GetText() : "Unknow";
}

int64_t TZeltoRotPadroes::TextToInt(const char* Text, int Len) {
    if (Text == nullptr)
        return 0;
    const TNumberWindow window(Text, Len);
    // strtoll reads what atol reads, and saturates where atol's result would be undefined.
    return std::strtoll(window.text, nullptr, 10);
}

int64_t TZeltoRotPadroes::TextToInt(const char* Text) {
    return TextToInt(Text, -1);
}

double TZeltoRotPadroes::TextToFloat(const char* Text, int Len) {
    if (Text == nullptr)
        return 0;
    const TNumberWindow window(Text, Len);
    const locale_t c = NumericLocaleC();
    // With the "C" locale "1.5" reads as 1.5 whatever the process locale is; if the locale could
    // not be made, strtod reads it with the process locale.
    return c != static_cast<locale_t>(nullptr) ? strtod_l(window.text, nullptr, c)
                                               : std::strtod(window.text, nullptr);
}

double TZeltoRotPadroes::TextToFloat(const char* Text) {
    return TextToFloat(Text, -1);
}

char* TZeltoRotPadroes::AllocControl_GetNextBuffer(size_t Size) {
    // Size + 1 would wrap to 0 here.
    if (Size == SIZE_MAX)
        return nullptr;
    TTextPool& pool = ThisThreadPool();
    const int slot = pool.next;
    // Slots rotate, so the block returned now is handed out again after five more requests from
    // this thread.
    pool.next = (slot + 1) % kPoolSlots;
    const size_t need = Size + 1;
    if (!BlockServes(pool.capacity[slot], need)) {
        // realloc of a null block allocates a new one, so empty slots take the same path.
        void* block = std::realloc(pool.block[slot], need);
        if (block == nullptr) {
            // On failure the old block is dropped as well, leaving the slot empty rather than too
            // small.
            std::free(pool.block[slot]);
            pool.block[slot] = nullptr;
            pool.capacity[slot] = 0;
            return nullptr;
        }
        pool.block[slot] = static_cast<char*>(block);
        pool.capacity[slot] = need;
    }
    // The whole block, not just the requested bytes, is zeroed, so any text shorter than the block
    // is terminated.
    std::memset(pool.block[slot], 0, pool.capacity[slot]);
    return pool.block[slot];
}

const char* TZeltoRotPadroes::ToChar(const char16_t* Text, int Len) {
    static constexpr const char* kName = "TZeltoRotPadroes::ToChar";
    if (Text == nullptr) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Parametro invalido BuffInput=[NULL] na ToChar\n");
        // A null text gives a static empty text, while a failed pool allocation below gives null.
        return "";
    }
    const size_t len = Len < 0 ? std::char_traits<char16_t>::length(Text) : static_cast<size_t>(Len);
    // Asks for len + 1 bytes, the exact room for NarrowCopy's len characters and its terminator.
    char* text = TakePoolBlock(uint64_t{len} + 1, kName);
    if (text != nullptr)
        NarrowCopy(text, Text, static_cast<int>(len));
    return text;
}

const char* TZeltoRotPadroes::CharToHexAscii(const void* buff, uint32_t lenBuff, int BytesPerLine,
                                             int Prefix0x) {
    static constexpr const char* kName = "TZeltoRotPadroes::CharToHexAscii";
    if (buff == nullptr || lenBuff == 0) {
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "%s: Parametro invalido, buff=[%p] lenBuff=[%d]\n",
                  kName, buff, lenBuff);
        return "";
    }
    // Room for the worst case: "0x", two digits and "," per byte, a line feed per line and the
    // terminator all fit with room to spare; counted in 64 bits so that no length can wrap it.
    const uint64_t count = lenBuff;
    // The 10 extra lines and the doubling below keep well above the real need; example: 10 bytes,
    // 4 per line, with "0x" give lines = 12 and a block of (12 + 40) * 2 + 2 = 106 bytes for 52
    // written.
    const uint64_t lines = BytesPerLine > 0 ? count / static_cast<uint64_t>(BytesPerLine) + 10 : 0;
    char* text = TakePoolBlock((lines + (Prefix0x != 0 ? 4 * count : count)) * 2 + 2, kName);
    if (text == nullptr)
        return "";
    WriteHex(text, static_cast<const uint8_t*>(buff), lenBuff, BytesPerLine, Prefix0x != 0);
    return text;
}

const char* TZeltoRotPadroes::YesNoText(int Flag) {
    return Flag != 0 ? "Sim" : "Nao";
}

uint16_t TZeltoRotPadroes::SwapBytes16(uint16_t Value) {
    // The shifts happen in int and the cast drops the high bits: 0x1234 becomes 0x3412.
    return static_cast<uint16_t>((Value << 8) | (Value >> 8));
}

int TZeltoRotPadroes::HostnameIsIPV4(const char* HostName) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoRotPadroes::HostnameIsIPV4", "<%s HostName=[%s]>\n",
                TextOrNull(HostName));
    int result = 0;
    trace.Run([&] {
        if (HostName == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametros invalidos, HostName=[%p]\n",
                      static_cast<const void*>(HostName));
            return;
        }
        int segments = 0;
        const char* start = HostName;
        // The terminator is handled like a dot, so the last segment is tested before the loop
        // ends.
        for (const char* p = HostName;; p++) {
            if (*p != '.' && *p != 0)
                continue;
            if (!IsIPV4Segment(start, p))
                return;
            segments++;
            if (*p == 0)
                break;
            start = p + 1;
        }
        // Exactly four valid segments: "1.2.3" and "1.2.3.4.5" are both refused.
        result = segments == 4 ? 1 : 0;
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::myPC_UniqueZTID(TCryptoAlgoritm ZeltoCryptoAlgoritm, int UseUserLogin,
                                      TZeltoMemory* ResultZTID) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoRotPadroes::myPC_UniqueZTID",
                "<%s ZeltoCryptoAlgoritm=[0x%X] UseUserLogin=[%d] ResultZTID=[%p]>\n",
                static_cast<unsigned>(ZeltoCryptoAlgoritm), UseUserLogin, static_cast<void*>(ResultZTID));
    int result = 0;
    trace.Run([&] {
        // Held across the computation and the copy, so no caller reads a cache that is half
        // filled.
        TZeltoMutex::Guard guard(ztidMutex);
        // Only a success is remembered; after a failure the next call computes again.
        if (ztidComputed == 0)
            ztidComputed = ComputeZTID(trace);
        result = ztidComputed;
        if (result == 0 || ResultZTID == nullptr)
            return;
        // Any non-zero UseUserLogin selects the digests that include the user name.
        const int variant = UseUserLogin != 0 ? 1 : 0;
        // Cleared before the switch, so an unknown algorithm leaves ResultZTID empty.
        ResultZTID->Clear();
        switch (ZeltoCryptoAlgoritm) {
            case TCA_MD5:
                result = ResultZTID->Add(&ztidMD5[variant]);
                break;
            case TCA_CRC32:
                result = ResultZTID->Add(&ztidCRC32[variant]);
                break;
            case TCA_SHA:
                result = ResultZTID->Add(&ztidSHA256[variant]);
                break;
            default:
                ZELTO_LOG(trace, DBG_ERROR, "ZeltoCryptoAlgoritm=[0x%X] não implemetnado no ZTID\n",
                          static_cast<unsigned>(ZeltoCryptoAlgoritm));
                result = 0;
                break;
        }
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::ComputeZTID(TZeltoTrace& trace) {
    TZeltoDiskInfo disk{};
    // Disk and processor are read once and shared by both variants, so both hash the same machine
    // facts.
    if (!myPC_GetDiskInfo(0, &disk)) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha no myPC_GetDiskInfo\n");
        return 0;
    }
    TZeltoCPUInfo cpu{};
    if (!myPC_GetCPUInfo(0, &cpu)) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha no myPC_GetCPUInfo\n");
        return 0;
    }
    TZeltoCrypto crypto;
    // Both variants are filled together; a failure in either makes the whole computation fail.
    for (int variant = 0; variant < 2; variant++) {
        if (!ComputeZTIDVariant(crypto, variant, disk, cpu))
            return 0;
    }
    return 1;
}

int TZeltoRotPadroes::ComputeZTIDVariant(TZeltoCrypto& crypto, int Variant, const TZeltoDiskInfo& Disk,
                                         const TZeltoCPUInfo& CPU) {
    crypto.Clear();
    // The order of the facts is part of the identifier: reordering them changes every digest; the
    // user name is null in variant 0 and so adds nothing.
    const char* facts[] = {
        myPC_HostName(),        Variant != 0 ? myPC_UserName() : nullptr,
        Disk.Disk_Product,      Disk.Disk_Vendor,
        Disk.Disk_SerialNumber, CPU.CPU_Name,
        CPU.CPU_Identifier,
    };
    for (const char* fact : facts) {
        // Only a failed allocation stops an Add; a digest of part of the facts would be a
        // different identifier.
        if (!AddFact(crypto, fact))
            return 0;
    }
    const struct {
        TCryptoAlgoritm algoritm;
        uint32_t value;
        TZeltoMemory* digest;
    } digests[] = {
        {TCA_MD5, 0, &ztidMD5[Variant]},
        {TCA_CRC32, 0, &ztidCRC32[Variant]},
        {TCA_SHA, 32, &ztidSHA256[Variant]},
    };
    // The three digests are taken in turn after the facts were added once; each result is copied
    // from DataResult before the next Config replaces it.
    for (const auto& d : digests) {
        if (!crypto.Config(d.algoritm, d.value) || !crypto.Compute(TCM_ECB))
            return 0;
        // A failed Add leaves that digest cleared, and the whole computation reports failure.
        d.digest->Clear();
        if (!d.digest->Add(&crypto.DataResult))
            return 0;
    }
    return 1;
}

int TZeltoRotPadroes::MessageBoxW(const char* Text, const char* Title, int Flags) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoRotPadroes::MessageBoxW",
                "<%s MsgTitulo=[%s] MsgFlags=[0x%X]>\n", TextOrNull(Title), static_cast<unsigned>(Flags));
    // Stays failed when no presenter is set or Create gives no box.
    int result = ZMB_RESULT_FAILED;
    trace.Run([&] {
        const char* text = Text != nullptr ? Text : "";
        const char* title = Title != nullptr ? Title : "";
        // Read once, so the same presenter creates, shows and releases this box.
        TZeltoMessageBoxPresenter* presenter = messageBoxPresenter;
        if (presenter == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR,
                      "Nenhuma janela de mensagem registrada, MsgTitulo=[%s] MsgTexto=[%s]\n", title, text);
            return;
        }
        void* box = presenter->Create(text, title, Flags);
        if (box == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao criar a janela de mensagem, MsgTitulo=[%s] MsgTexto=[%s]\n",
                      title, text);
            return;
        }
        // Built before the box joins the list, so it is removed and released however ShowModal
        // ends.
        TOpenMessageBox open{ListMessageBox, presenter, box};
        ListMessageBox.Add(box);
        result = presenter->ShowModal(box);
    });
    return trace.Leave(result);
}

int TZeltoRotPadroes::MessageBoxW(const char16_t* Text, const char16_t* Title, int Flags) {
    int result = ZMB_RESULT_FAILED;
    ZeltoGuardedRun(
        [&] { result = MessageBoxW(Utf8FromUtf16(Text).c_str(), Utf8FromUtf16(Title).c_str(), Flags); });
    return result;
}

void TZeltoRotPadroes::SetMessageBoxPresenter(TZeltoMessageBoxPresenter* Presenter) {
    // Only the pointer is kept; every later MessageBoxW call goes to it, and a null one makes
    // those calls fail.
    messageBoxPresenter = Presenter;
}
