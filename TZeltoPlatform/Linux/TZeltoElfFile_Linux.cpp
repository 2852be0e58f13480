/*
 * Reads an ELF file to learn its type and whether it has an interpreter, debug information and the
 * version note. Load checks the magic and that the byte order matches the host, then runs the 32-
 * or 64-bit TElfParser. The parser reads the header, section table and program table through
 * TBoundedFile, which rejects any read beyond the file's size. The version is sought in note
 * sections, or in note segments when there are no section headers. Any failure resets the object
 * to its defaults and Load returns 0.
 */
#include "TZeltoElfFile_Linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Limits on what a damaged or hostile file can make us read: far above any real program (a few
// dozen sections, a handful of notes), far below what would hurt.
constexpr uint64_t kMaxSections = 65535;
constexpr uint64_t kMaxPrograms = 4096;
constexpr uint64_t kMaxNoteSection = 64 * 1024;
constexpr uint64_t kMaxNameTable = 1024 * 1024;

// Fields are read without byte swapping, so files of the other byte order are rejected.
constexpr uint8_t kHostByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// A file opened for reading whose every read must lie inside it.
class TBoundedFile {
  public:
    explicit TBoundedFile(const char* FileName) {
        // Only regular files are opened: opening a device (a serial port, a tape) has effects of its
        // own, and a FIFO would wait for a writer.
        struct stat st {};
        // The second check on the open descriptor catches a file replaced between stat and open;
        // size then stays 0 and no read of data succeeds.
        if (stat(FileName, &st) != 0 || !S_ISREG(st.st_mode))
            return;
        fd = open(FileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            size = static_cast<uint64_t>(st.st_size);
    }
    ~TBoundedFile() {
        if (fd >= 0)
            close(fd);
    }
    TBoundedFile(const TBoundedFile&) = delete;
    TBoundedFile& operator=(const TBoundedFile&) = delete;

    bool Read(uint64_t Offset, void* Buffer, uint64_t Len) const {
        // Written as Len > size - Offset so a huge Offset + Len cannot wrap: with size 100, Offset
        // 90 and Len 20, 20 > 10 rejects it.
        if (fd < 0 || Offset > size || Len > size - Offset)
            return false;
        auto* out = static_cast<uint8_t*>(Buffer);
        while (Len > 0) {
            // Interrupted reads are retried; a zero return means the file shrank, which fails the
            // read.
            const ssize_t n = pread(fd, out, Len, static_cast<off_t>(Offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            out += n;
            Offset += static_cast<uint64_t>(n);
            Len -= static_cast<uint64_t>(n);
        }
        return true;
    }

    bool ReadBlock(uint64_t Offset, uint64_t Len, std::vector<uint8_t>* Out) const {
        // Checked before resize so a length taken from a header cannot allocate more than the file
        // holds.
        if (Offset > size || Len > size - Offset)
            return false;
        Out->resize(Len);
        return Read(Offset, Out->data(), Len);
    }

  private:
    int fd = -1;
    uint64_t size = 0;
};

// Entries of a header table, each EntrySize bytes apart, of which the first sizeof(T) are used.
template <typename T>
bool ReadTable(const TBoundedFile& file, uint64_t Offset, uint64_t Count, uint64_t EntrySize,
               std::vector<T>* Out) {
    if (Count == 0)
        return true;
    if (EntrySize < sizeof(T))
        return false;
    std::vector<uint8_t> raw;
    // Callers cap Count (1, 4096 or 65535) and entry sizes come from 16-bit header fields, so the
    // product cannot overflow.
    if (!file.ReadBlock(Offset, Count * EntrySize, &raw))
        return false;
    Out->resize(Count);
    for (uint64_t i = 0; i < Count; i++)
        std::memcpy(&(*Out)[i], raw.data() + i * EntrySize, sizeof(T));
    return true;
}

uint64_t AlignUp(uint64_t Value, uint64_t Align) {
    // Align must be a power of two: AlignUp(5, 4) is 8, AlignUp(8, 4) is 8.
    return (Value + Align - 1) & ~(Align - 1);
}

// Walks the notes of one note area for ours; false when it is not there or not whole.
bool FindVersionNote(const std::vector<uint8_t>& Area, uint64_t Align, uint32_t* Version) {
    constexpr std::string_view wanted(kZeltoVersionNoteName, sizeof(kZeltoVersionNoteName));
    const uint64_t size = Area.size();
    uint64_t pos = 0;
    // pos never exceeds size, since each padded advance is clamped, which lets the last note omit
    // its padding.
    while (size - pos >= sizeof(Elf32_Nhdr)) {
        Elf32_Nhdr note;
        std::memcpy(&note, Area.data() + pos, sizeof(note));
        pos += sizeof(note);
        const uint64_t nameAt = pos;
        // Name and descriptor are each checked to fit before pos moves past them; a note that
        // overruns the area ends the search.
        if (note.n_namesz > size - pos)
            return false;
        pos = std::min(size, pos + AlignUp(note.n_namesz, Align));
        const uint64_t descAt = pos;
        if (note.n_descsz > size - pos)
            return false;
        pos = std::min(size, pos + AlignUp(note.n_descsz, Align));
        const std::string_view name(reinterpret_cast<const char*>(Area.data() + nameAt), note.n_namesz);
        // Needs at least four 32-bit words, and Version receives exactly four, so it must have
        // room for four.
        if (note.n_type == kZeltoVersionNoteType && name == wanted && note.n_descsz >= 4 * sizeof(uint32_t)) {
            std::memcpy(Version, Area.data() + descAt, 4 * sizeof(uint32_t));
            return true;
        }
    }
    return false;
}

bool FindVersionIn(const TBoundedFile& file, uint64_t Offset, uint64_t Size, uint64_t Align,
                   uint32_t* Version) {
    std::vector<uint8_t> area;
    if (Size > kMaxNoteSection || !file.ReadBlock(Offset, Size, &area))
        return false;
    // Only an alignment of exactly 8 uses 8; 0, 1 or any other value uses 4.
    return FindVersionNote(area, Align == 8 ? 8 : 4, Version);
}

template <typename Ehdr, typename Shdr, typename Phdr>
class TElfParser {
  public:
    TElfParser(const TBoundedFile& File, TZeltoElfFile_Linux& Out) : file(File), out(Out) {}

    bool Parse() {
        if (!file.Read(0, &header, sizeof(header)))
            return false;
        // Defaults from the header; ReadSections replaces them when extended numbering is used.
        nameIndex = header.e_shstrndx;
        programCount = header.e_phnum;
        if (!ReadSections() || !ReadPrograms())
            return false;
        out.Type = header.e_type;
        for (const Phdr& p : programs)
            out.HasInterpreter = out.HasInterpreter || p.p_type == PT_INTERP;
        out.HasDebugInfo = HasSection(".debug_info");
        // With section headers present, only note sections are searched; program headers are used
        // only when there are none.
        out.HasVersion = sections.empty() ? VersionFromPrograms() : VersionFromSections();
        return true;
    }

  private:
    // Counts past 16 bits live in the first section header.
    bool ReadSections() {
        // A zero offset means no section table, which is not an error.
        if (header.e_shoff == 0)
            return true;
        uint64_t count = header.e_shnum;
        std::vector<Shdr> first;
        // In extended numbering the first section header holds the real section count in sh_size,
        // the name table index in sh_link and the program count in sh_info.
        if (count == 0 || header.e_shstrndx == SHN_XINDEX || header.e_phnum == PN_XNUM) {
            if (!ReadTable(file, header.e_shoff, 1, header.e_shentsize, &first))
                return false;
            if (count == 0)
                count = first[0].sh_size;
            if (header.e_shstrndx == SHN_XINDEX)
                nameIndex = first[0].sh_link;
            if (header.e_phnum == PN_XNUM)
                programCount = first[0].sh_info;
        }
        if (count > kMaxSections)
            return false;
        return ReadTable(file, header.e_shoff, count, header.e_shentsize, &sections);
    }

    bool ReadPrograms() {
        if (header.e_phoff == 0)
            return true;
        if (programCount > kMaxPrograms)
            return false;
        return ReadTable(file, header.e_phoff, programCount, header.e_phentsize, &programs);
    }

    bool HasSection(std::string_view Name) const {
        // An index outside the table leaves every section nameless, so no section is found.
        if (nameIndex >= sections.size())
            return false;
        const Shdr& table = sections[nameIndex];
        std::vector<uint8_t> names;
        if (table.sh_size > kMaxNameTable || !file.ReadBlock(table.sh_offset, table.sh_size, &names))
            return false;
        for (const Shdr& s : sections) {
            // Name offsets beyond the table are skipped, and strnlen keeps an unterminated name
            // inside it.
            if (s.sh_name >= names.size())
                continue;
            const char* start = reinterpret_cast<const char*>(names.data() + s.sh_name);
            const size_t room = names.size() - s.sh_name;
            if (std::string_view(start, strnlen(start, room)) == Name)
                return true;
        }
        return false;
    }

    bool VersionFromSections() {
        for (const Shdr& s : sections) {
            if (s.sh_type == SHT_NOTE &&
                FindVersionIn(file, s.sh_offset, s.sh_size, s.sh_addralign, out.Version))
                return true;
        }
        return false;
    }

    // A file stripped of its section headers still has its note segments.
    bool VersionFromPrograms() {
        for (const Phdr& p : programs) {
            if (p.p_type == PT_NOTE && FindVersionIn(file, p.p_offset, p.p_filesz, p.p_align, out.Version))
                return true;
        }
        return false;
    }

    const TBoundedFile& file;
    TZeltoElfFile_Linux& out;
    Ehdr header{};
    uint64_t nameIndex = 0;
    uint64_t programCount = 0;
    std::vector<Shdr> sections;
    std::vector<Phdr> programs;
};

}  // namespace

int TZeltoElfFile_Linux::Load(const char* FileName) {
    *this = TZeltoElfFile_Linux{};
    if (FileName == nullptr)
        return 0;
    const TBoundedFile file(FileName);
    unsigned char ident[EI_NIDENT];
    // Files shorter than EI_NIDENT bytes fail here.
    if (!file.Read(0, ident, sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != kHostByteOrder)
        return 0;
    bool parsed = false;
    if (ident[EI_CLASS] == ELFCLASS64) {
        parsed = TElfParser<Elf64_Ehdr, Elf64_Shdr, Elf64_Phdr>(file, *this).Parse();
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        parsed = TElfParser<Elf32_Ehdr, Elf32_Shdr, Elf32_Phdr>(file, *this).Parse();
    }
    // Any fields the parser already filled are discarded.
    if (!parsed) {
        *this = TZeltoElfFile_Linux{};
        return 0;
    }
    // Set only on success, so a failed Load leaves ElfClass at its default.
    ElfClass = ident[EI_CLASS];
    return 1;
}
