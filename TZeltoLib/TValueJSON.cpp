#include "TValueJSON.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "TZeltoLogText.h"
#include "TZeltoTrace.h"

namespace {

// True for ASCII digits and letters and for the nine characters of the set. The check c != 0 is
// needed because strchr also finds the string's terminating zero, which would otherwise count as
// kept.
bool KeptAsIs(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    return c != 0 && std::strchr(" ()+,-./=", c) != nullptr;
}

}  // namespace

// The buffers clear themselves as they go.
TValueJSON::~TValueJSON() = default;

int TValueJSON::Clear() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TValueJSON::Clear", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        NameVar.Clear();
        ValueVar.Clear();
        ScapeValue.Clear();
        result = 1;
    });
    return trace.Leave(result);
}

// Returns 1 only when the name, the value (if any) and a non-empty scape were all stored. A
// failure returns 0, and the buffers may already be cleared or partly filled.
int TValueJSON::SetValue(const char* Name, const char* Value, const char* Scape, int IsObject, int IsScape) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TValueJSON::SetValue", "<%s NameVar=[%s] IsObject=[%d]>\n",
                TZeltoLogText(Name != nullptr ? Name : "").c_str(), IsObject);
    int result = 0;
    trace.Run([&] {
        // A new member, the common case while parsing, has nothing to clear.
        if (NameVar.FileData != nullptr || ValueVar.FileData != nullptr || ScapeValue.FileData != nullptr)
            Clear();
        // A null Name returns 0 with the buffers already emptied, so the member does not keep its
        // previous contents.
        if (Name == nullptr || !NameVar.Add(Name))
            return;
        if (Value != nullptr) {
            // Raw JSON is never escaped, whatever IsScape says. A string value is escaped only
            // when IsScape is non-zero.
            if (IsObject != 0 || IsScape == 0) {
                if (!ValueVar.Add(Value))
                    return;
            } else if (!ScapeUnicode(Value, &ValueVar)) {
                ZELTO_LOG(trace, DBG_ERROR, "Falha no ScapeUnicode SetValue=[%s]\n",
                          TZeltoLogText(Value).c_str());
                return;
            }
        }
        // An empty scape is written as nothing either way; it is not worth a block of its own.
        if (Scape != nullptr && Scape[0] != 0 && !ScapeValue.Add(Scape))
            return;
        // Any non-zero IsObject is stored as 1.
        IsObjectValue = IsObject != 0 ? 1 : 0;
        result = 1;
    });
    return trace.Leave(result);
}

int TValueJSON::ScapeUnicode(const char* DataInput, TZeltoMemory* DataOutput) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TValueJSON::ScapeUnicode", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        if (DataInput == nullptr || DataOutput == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, DataInput=[%p] DataOutput=[%p]",
                      static_cast<const void*>(DataInput), static_cast<void*>(DataOutput));
            return;
        }
        // Cleared before the input is read, so on success DataOutput holds only the escaped text.
        DataOutput->Clear();
        std::string escaped;
        escaped.reserve(std::strlen(DataInput));
        for (const char* p = DataInput; *p != 0; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (KeptAsIs(c)) {
                escaped.push_back(static_cast<char>(c));
                continue;
            }
            char code[8];
            std::snprintf(code, sizeof(code), "\\u%04x", c);
            escaped.append(code);
        }
        // DataOutput->Add takes a 32-bit length. A longer text returns 0 and leaves DataOutput
        // cleared.
        if (escaped.size() >= UINT32_MAX)
            return;
        result = DataOutput->Add(escaped.data(), static_cast<uint32_t>(escaped.size()));
    });
    return trace.Leave(result);
}
