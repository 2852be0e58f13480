// One setting of the application configuration: a text, bytes or a 32-bit integer, with its
// group and name.
#pragma once

#include <cstdint>
#include <limits>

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
    // Whether Value may stand for this integer field; one outside its range is refused on loading.
    bool InRange(int32_t Value) const { return Value >= MinInt && Value <= MaxInt; }
    uint32_t GetLen() const { return LenValue; }

    TZeltoMemory ValueData;
    int32_t ValueInt = 0;
    // The bytes a save writes: a text with one terminating zero, or the byte count.
    uint32_t LenValue = 0;
    int32_t Grupo = 0;
    // Not copied: the name lives as long as the program.
    const char* NameVariable = nullptr;
    uint32_t TypeValue;
    // An integer field's default and the values it accepts (every value unless a range was given).
    int32_t DefaultInt = 0;
    int32_t MinInt = std::numeric_limits<int32_t>::min();
    int32_t MaxInt = std::numeric_limits<int32_t>::max();
    // How the last load went: 1 when the store could not give the value (the default is in use),
    // and the stored number last refused as out of range (Refused 1).
    uint8_t Unread = 0;
    uint8_t Refused = 0;
    uint8_t RefusalLogged = 0;
    int32_t RefusedValue = 0;
};
