/*
 * Keeps one setting's value by its kind: text and bytes go into ValueData with the length a save
 * writes, and an integer goes into ValueInt. The constructor routes its default through SetData
 * for bytes and SetValue for the others, then keeps the resulting integer as DefaultInt.
 */
#include "TZeltoAppConfigField.h"

#include <algorithm>
#include <cstring>

TZeltoAppConfigField::TZeltoAppConfigField(uint32_t Type, const void* Default) : TypeValue(Type) {
    if (TypeValue == ZREG_BINARY) {
        SetData(Default, 0);
    } else {
        SetValue(Default);
    }
    // This is read after the default was set, so DefaultInt holds the default for an integer field
    // and stays 0 for text and bytes fields.
    DefaultInt = ValueInt;
}

int TZeltoAppConfigField::SetValue(const void* Value) {
    if (TypeValue == ZREG_SZ) {
        const char* text = Value != nullptr ? static_cast<const char*>(Value) : "";
        return SetData(text, static_cast<uint32_t>(std::strlen(text)));
    }
    if (TypeValue == ZREG_DWORD) {
        const int32_t zero = 0;
        return SetData(Value != nullptr ? Value : &zero, sizeof(int32_t));
    }
    return 0;
}

int TZeltoAppConfigField::SetData(const void* Data, uint32_t Len) {
    switch (TypeValue) {
        case ZREG_SZ:
            if (!ValueData.LoadFromMemory(Data, Len))
                return 0;
            // The length is measured from the stored text rather than from Len, so a zero inside
            // the first Len bytes shortens it. The +1 counts the one terminating zero a save
            // writes.
            LenValue = static_cast<uint32_t>(std::strlen(ValueData.GetText())) + 1;
            return 1;
        case ZREG_BINARY:
            if (!ValueData.LoadFromMemory(Data, Len))
                return 0;
            LenValue = Len;
            return 1;
        case ZREG_DWORD: {
            int32_t number = 0;
            if (Data != nullptr)
                std::memcpy(&number, Data, std::min<uint32_t>(Len, sizeof(number)));
            ValueInt = number;
            return 1;
        }
        default:
            return 0;
    }
}
