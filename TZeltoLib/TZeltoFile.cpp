/*
 * Wraps one stdio stream: Open closes any earlier stream, opens the new one, refuses a directory,
 * then fills FileInfo. The other methods act on that stream and report failure (0 or -1) when none
 * is open. Close can be called again without harm, so both the destructor and Open call it.
 */
#include "TZeltoFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TZeltoRotPadroes.h"

TZeltoFile::~TZeltoFile() {
    Close();
}

int TZeltoFile::Open(const char* FileName, const char* Mode) {
    Close();
    if (FileName == nullptr || Mode == nullptr)
        return 0;
    File = std::fopen(FileName, Mode);
    if (File == nullptr)
        return 0;
    // A directory opens as a stream here but never as a file where these programs came from, and
    // every caller takes a successful open to mean "this is a file".
    struct stat facts;
    // fstat checks the object actually opened, not the path. errno is set after Close, so whatever
    // fclose leaves in it is replaced by EISDIR.
    if (fstat(fileno(File), &facts) == 0 && S_ISDIR(facts.st_mode)) {
        Close();
        errno = EISDIR;
        return 0;
    }
    return ZTRP.UpdateInfoFile(FileName, &FileInfo);
}

int TZeltoFile::Close() {
    if (File != nullptr) {
        std::fclose(File);
        File = nullptr;
    }
    return 1;
}

int64_t TZeltoFile::Read(void* Buffer, uint32_t Count) {
    if (File == nullptr)
        return -1;
    if (Buffer == nullptr || Count == 0)
        return 0;
    // With an item size of 1, fread returns a byte count, so a short read near the end of the file
    // gives the bytes actually read.
    return static_cast<int64_t>(std::fread(Buffer, 1, Count, File));
}

int TZeltoFile::Write(const void* Bytes, uint32_t Len) {
    if (File == nullptr || Bytes == nullptr)
        return 0;
    // Writing one item of Len bytes makes fwrite return 1 only when every byte went out, so a
    // partial write counts as failure; a Len of 0 also returns 0.
    return std::fwrite(Bytes, Len, 1, File) == 1 ? 1 : 0;
}

int64_t TZeltoFile::GetSize() {
    if (File == nullptr)
        return -1;
    const off_t here = ftello(File);
    if (here < 0 || fseeko(File, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(File);
    fseeko(File, here, SEEK_SET);
    return size;
}

int TZeltoFile::Flush() {
    if (File == nullptr)
        return 0;
    return std::fflush(File) == 0 ? 1 : 0;
}

int TZeltoFile::Sync() {
    // Flush must come first, because fdatasync only reaches data already out of the stdio buffer.
    // Flush returns 0 when no stream is open, so fileno never sees a null File.
    if (Flush() == 0)
        return 0;
    return fdatasync(fileno(File)) == 0 ? 1 : 0;
}

int TZeltoFile::Truncate(int64_t Size) {
    // A negative Size is refused before it is cast to off_t.
    if (File == nullptr || Size < 0)
        return 0;
    return ftruncate(fileno(File), static_cast<off_t>(Size)) == 0 ? 1 : 0;
}
