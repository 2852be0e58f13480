// One setting of the application configuration: a text, bytes or a 32-bit integer, with its
// group and name.
#pragma once

#include <cstdint>

#include "TZeltoMemory.h"
#include "TZeltoRegedit.h"

class TZeltoAppConfigField {
  public:
    // Default: a text (ZREG_SZ), bytes (ZREG_BINARY: the field starts empty) or an int32_t
    // (ZREG_DWORD). A null default is the empty text or 0.
    TZeltoAppConfigField(uint32_t Type, const void* Default);
    TZeltoAppConfigField(const TZeltoAppConfigField&) = delete;
    TZeltoAppConfigField& operator=(const TZeltoAppConfigField&) = delete;

    // A text up to its zero, or the 4 bytes of an integer; 0 for a bytes field.
    int SetValue(const void* Value);
    // The first Len bytes: the text in them, the bytes themselves, or the integer they hold (a
    // shorter one is read as far as it goes, never beyond).
    int SetData(const void* Data, uint32_t Len);
    const char* GetText() const { return ValueData.GetText(); }
    int32_t GetInt() const { return ValueInt; }
    uint32_t GetLen() const { return LenValue; }

    TZeltoMemory ValueData;
    int32_t ValueInt = 0;
    // The bytes a save writes: a text with one terminating zero, or the byte count.
    uint32_t LenValue = 0;
    int32_t Grupo = 0;
    // Not copied: the name lives as long as the program.
    const char* NameVariable = nullptr;
    uint32_t TypeValue;
};
