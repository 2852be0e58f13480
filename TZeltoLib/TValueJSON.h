// One member of a JSON document: its name, its value text and what is written around the value.
#pragma once

#include <cstdint>

#include "TZeltoMemory.h"

class TValueJSON {
  public:
    TValueJSON() = default;
    ~TValueJSON();
    TValueJSON(const TValueJSON&) = delete;
    TValueJSON& operator=(const TValueJSON&) = delete;

    int Clear();
    // A null Value leaves the member null; IsScape escapes a string value with ScapeUnicode.
    int SetValue(const char* Name, const char* Value, const char* Scape, int IsObject, int IsScape);
    // Keeps blanks, digits, ASCII letters and "()+,-./=", and writes every other byte as \u00XX.
    int ScapeUnicode(const char* DataInput, TZeltoMemory* DataOutput);

    TZeltoMemory NameVar;
    // Empty means JSON null.
    TZeltoMemory ValueVar;
    // Written before and after the value: a double quote for a string, nothing for raw JSON.
    TZeltoMemory ScapeValue;
    // 1 when the value is raw JSON (a number, an object, an array, a nested document).
    uint8_t IsObjectValue = 0;
};
