// What the file facts need from an ELF file: its class, its kind, whether it carries debug
// information, and the program's version note. Every size and offset in the file is checked against
// the file before it is used, so a cut or damaged file reads as one without a version.
#pragma once

#include <elf.h>

#include <cstdint>

// The note every program and tool carries: name "Zelto", type kZeltoVersionNoteType, and the four
// numbers of the build's version (major, minor, patch, tweak) as 32-bit words.
constexpr char kZeltoVersionNoteName[] = "Zelto";
constexpr uint32_t kZeltoVersionNoteType = 0x5A560001;  // "ZV", 1

struct TZeltoVersionNote {
    Elf32_Nhdr Header;
    char Name[8];  // the name and its zero, padded to four bytes
    uint32_t Version[4];
};

class TZeltoElfFile_Linux {
  public:
    // Reads the headers of a regular file. 1 when it is an ELF file of this machine's byte order whose
    // header tables lie inside the file; 0 otherwise (the facts below then stay cleared).
    int Load(const char* FileName);

    uint8_t ElfClass = 0;     // ELFCLASS32 or ELFCLASS64
    uint16_t Type = ET_NONE;  // ET_EXEC, ET_DYN, ET_REL, ...
    bool HasInterpreter = false;
    bool HasDebugInfo = false;
    bool HasVersion = false;
    uint32_t Version[4] = {0, 0, 0, 0};
};
