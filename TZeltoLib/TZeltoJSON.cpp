/*
 * Builds, encodes and parses a document held in ListArray, a list of objects, each a TZeltoList of
 * TValueJSON members in insertion order. Add appends a member to the object at IndiceAddArray,
 * creating object 0 on first use. Update overwrites a same-named member of object 0 or else
 * appends. The getters find members by name without regard to ASCII case. EncodeJSON writes
 * BuffJSONPlain and then BuffJSON, which is enciphered when a key is set. LoadFromMemory clears
 * the document, deciphers and parses the input, then re-encodes it.
 */
#include "TZeltoJSON.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "TZeltoJSONCipher.h"
#include "TZeltoJSONParser.h"
#include "TZeltoLogText.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

const char* Shown(const char* Text) {
    return Text != nullptr ? Text : "";
}

// A buffer that was never filled gives an empty view instead of one over a null pointer.
std::string_view View(const TZeltoMemory& Buffer) {
    return {reinterpret_cast<const char*>(Buffer.FileData),
            Buffer.FileData != nullptr ? Buffer.LenFileData : 0};
}

// A number in the text form the devices expect.
struct NumberText {
    template <typename T>
    NumberText(const char* Format, T Value) {
        // snprintf stops at 63 characters; none of the formats used here needs more than 20 digits
        // plus a sign.
        std::snprintf(text, sizeof(text), Format, Value);
    }
    char text[64];
};

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(const TZeltoMemory& Stored, const char* Name) {
    const char* stored = Stored.GetText();
    // The comparison stops when either text ends, and the names match only if both end together,
    // so "Port" and "PORTA" differ.
    for (; *stored != 0 && *Name != 0; ++stored, ++Name) {
        if (AsciiUpper(*stored) != AsciiUpper(*Name))
            return false;
    }
    return *stored == *Name;
}

// The dialect gives a backslash no escape meaning, but peers read the text as JSON, so every
// backslash is written twice. Nothing else in the value changes: a "$//$" or "$//" of its own is
// written as it stands.
void AppendValueText(std::string& Out, std::string_view Value) {
    size_t from = 0;
    // For the value a\b, the code appends "a\", then one extra backslash, then "b", giving a
    // followed by two backslashes and b.
    for (size_t hit = Value.find('\\'); hit != std::string_view::npos; hit = Value.find('\\', from)) {
        Out.append(Value.substr(from, hit + 1 - from));
        Out.push_back('\\');
        from = hit + 1;
    }
    Out.append(Value.substr(from));
}

void AppendMember(std::string& Out, const TValueJSON& Member) {
    Out.push_back('"');
    Out.append(View(Member.NameVar));
    Out.append("\":");
    // A member whose ValueVar holds no bytes is written as null, whatever its ScapeValue.
    if (Member.ValueVar.LenFileData == 0) {
        Out.append("null");
        return;
    }
    // ScapeValue surrounds the value. The text overload of Add passes a double quote; numbers and
    // nested documents pass an empty one, so 5 is written bare.
    const std::string_view scape = View(Member.ScapeValue);
    Out.append(scape);
    AppendValueText(Out, View(Member.ValueVar));
    Out.append(scape);
}

void DeleteMembers(TZeltoList* Object) {
    for (uint32_t i = 0; i < Object->Count; ++i) {
        // Members belong to their object; each slot is nulled as its member is deleted.
        delete static_cast<TValueJSON*>(Object->Items[i]);
        Object->Items[i] = nullptr;
    }
    Object->Clear();
}

// Two's complement wrap, as a 32-bit counter has always behaved.
int32_t WrappedSum(int32_t A, int32_t B) {
    // Adding as unsigned avoids signed overflow, which C++ leaves undefined: INT32_MAX + 1 gives
    // INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}

}  // namespace

TZeltoJSON::~TZeltoJSON() {
    Clear();
}

int TZeltoJSON::Clear() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::Clear", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        // Each slot is nulled before its object is deleted, and null slots are skipped.
        for (uint32_t i = 0; i < ListArray.Count; ++i) {
            auto* object = static_cast<TZeltoList*>(ListArray.Items[i]);
            ListArray.Items[i] = nullptr;
            if (object == nullptr)
                continue;
            DeleteMembers(object);
            delete object;
        }
        ListArray.Clear();
        BuffJSON.Clear();
        BuffJSONPlain.Clear();
        // With IndiceAddArray back at 0 and no objects left, the next Add creates a fresh object 0
        // through CurrentObject.
        IndiceAddArray = 0;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoJSON::NewArray() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::NewArray", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        // The unique_ptr frees the object if the list refuses it; ownership passes to the list
        // only after Add succeeds.
        auto object = std::make_unique<TZeltoList>();
        if (!ListArray.Add(object.get()))
            return;
        object.release();
        // Later Adds go to the new object: Add a, NewArray, Add b gives [{"a":...},{"b":...}].
        IndiceAddArray = static_cast<int32_t>(ListArray.Count - 1);
        result = 1;
    });
    return trace.LeaveWith(result, "</%s result=[%d] IndiceAddArray=[%d]>\n", IndiceAddArray);
}

// Read without the list's lock: a document is used by one thread at a time, and this runs for every
// member added.
TZeltoList* TZeltoJSON::GetListValue(int Index) {
    // A negative or past-the-end Index gives null instead of a read outside Items.
    if (Index < 0 || static_cast<uint32_t>(Index) >= ListArray.Count)
        return nullptr;
    return static_cast<TZeltoList*>(ListArray.Items[Index]);
}

int TZeltoJSON::SetKeyCipher(int SetCryptoAlgoritm, const void* SetKey, int SetLenKey) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::SetKeyCipher",
                "<%s SetCryptoAlgoritm=[%x] SetLenKey=[%d]>\n", SetCryptoAlgoritm, SetLenKey);
    int result = 0;
    trace.Run([&] {
        // The algorithm is checked before the old key is dropped, so a refused call leaves the
        // cipher as it was.
        if (!TZeltoJSONCipher::IsAccepted(SetCryptoAlgoritm)) {
            ZELTO_LOG(trace, DBG_ERROR, "SetCryptoAlgoritm=[%x] invalid\n", SetCryptoAlgoritm);
            return;
        }
        KeyCipher.Clear();
        CryptoAlgoritm = 0;
        // A null key or a length of 0 or less switches ciphering off (CryptoAlgoritm 0) and still
        // returns 1.
        if (SetKey != nullptr && SetLenKey > 0) {
            if (!KeyCipher.Add(SetKey, static_cast<uint32_t>(SetLenKey)))
                return;
            CryptoAlgoritm = SetCryptoAlgoritm;
        }
        result = 1;
    });
    return trace.Leave(result);
}

TZeltoList* TZeltoJSON::CurrentObject() {
    // The first call creates object 0; after that, the object at IndiceAddArray is returned.
    if (ListArray.Count == 0 && !NewArray())
        return nullptr;
    return GetListValue(IndiceAddArray);
}

int TZeltoJSON::Add(const char* NameVar, const char* ValueVar, const char* ScapeValue, int IsObjectValue,
                    TValueJSON* ValueJSON) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::Add", "<%s NameVar=[%s] ValueJSON=[%p]>\n",
                TZeltoLogText(NameVar).c_str(), static_cast<void*>(ValueJSON));
    int result = 0;
    trace.Run([&] {
        if (ValueJSON != nullptr) {
            // When a member is given, its value is rewritten where it stands and no object is
            // created.
            result = ValueJSON->SetValue(NameVar, ValueVar, ScapeValue, IsObjectValue, IsScapeUnicode);
            return;
        }
        TZeltoList* object = CurrentObject();
        if (object == nullptr)
            return;
        // The member stays owned by the unique_ptr until the object's list accepts it.
        std::unique_ptr<TValueJSON> member(new (std::nothrow) TValueJSON);
        if (!member) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao alocar TValueJSON\n");
            return;
        }
        if (!member->SetValue(NameVar, ValueVar, ScapeValue, IsObjectValue, IsScapeUnicode))
            return;
        if (!object->Add(member.get())) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na ListValue->Add do JSON\n");
            return;
        }
        member.release();
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoJSON::Add(const char* NameVar, const char* Value) {
    return Add(NameVar, Value, "\"", 0, nullptr);
}

int TZeltoJSON::Add(const char* NameVar, int32_t Value) {
    return Add(NameVar, NumberText("%d", Value).text, "", 1, nullptr);
}

int TZeltoJSON::Add(const char* NameVar, uint32_t Value) {
    return Add(NameVar, NumberText("%u", Value).text, "", 1, nullptr);
}

int TZeltoJSON::Add(const char* NameVar, uint64_t Value) {
    return Add(NameVar, NumberText("%llu", static_cast<unsigned long long>(Value)).text, "", 1, nullptr);
}

int TZeltoJSON::Add(const char* NameVar, float Value) {
    // Two decimals with a decimal point whatever locale the window toolkit has set: printf's %.2f
    // would write "1,50" for a Portuguese user, and peers read the point.
    char text[64];
    // to_chars in fixed form with precision 2 ignores the locale, so 1.5f becomes "1.50". One byte
    // is held back for the terminator.
    char* end =
        std::to_chars(text, text + sizeof(text) - 1, static_cast<double>(Value), std::chars_format::fixed, 2)
            .ptr;
    *end = 0;
    return Add(NameVar, text, "", 1, nullptr);
}

int TZeltoJSON::NestedText(TZeltoTrace& Trace, TZeltoJSON* Value, int ForceArray, const char** Text) {
    if (Value == nullptr) {
        ZELTO_LOG(Trace, DBG_ERROR, "Parametro invalido Value=[%p]\n", static_cast<void*>(Value));
        return 0;
    }
    // Text points into Value's BuffJSON, so it must be used before Value is encoded or cleared
    // again. It is added with an empty ScapeValue, so the nested text goes in unquoted.
    if (!Value->EncodeJSON(ForceArray)) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao criar JSON do value passado\n");
        return 0;
    }
    *Text = reinterpret_cast<const char*>(Value->BuffJSON.FileData);
    return 1;
}

int TZeltoJSON::Add(const char* NameVar, TZeltoJSON* Value, int ForceArray) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::Add", "<%s NameVar=[%s] Value=[%p] ForceArray=[%d]>\n",
                Shown(NameVar), static_cast<void*>(Value), ForceArray);
    int result = 0;
    trace.Run([&] {
        const char* text = nullptr;
        if (NestedText(trace, Value, ForceArray, &text))
            result = Add(NameVar, text, "", 1, nullptr);
    });
    return trace.Leave(result);
}

int TZeltoJSON::AddIfDifferent(const char* NameVar, const char* Value, const char* Reference) {
    // Two nulls count as equal, and a single null counts as different. An equal value adds nothing
    // but still reports 1.
    const bool same =
        (Value == nullptr || Reference == nullptr) ? Value == Reference : std::strcmp(Value, Reference) == 0;
    return same ? 1 : Add(NameVar, Value);
}

int TZeltoJSON::AddIfDifferent(const char* NameVar, int32_t Value, int32_t Reference) {
    return Value == Reference ? 1 : Add(NameVar, Value);
}

int TZeltoJSON::AddIfDifferent(const char* NameVar, float Value, float Reference) {
    // Floats compare by ==, so 0.0f and -0.0f count as equal, and a NaN never equals anything and
    // is always added.
    return Value == Reference ? 1 : Add(NameVar, Value);
}

int TZeltoJSON::Update(const char* NameVar, const char* ValueVar, const char* ScapeValue, int IsObjectValue) {
    // Only object 0 is searched. A name missing there gives a null member, and Add then appends to
    // the current object, which need not be object 0.
    return Add(NameVar, ValueVar, ScapeValue, IsObjectValue, GetValueJSON(0, NameVar));
}

int TZeltoJSON::Update(const char* NameVar, int32_t Value) {
    return Update(NameVar, NumberText("%d", Value).text, "", 1);
}

int TZeltoJSON::Update(const char* NameVar, TZeltoJSON* Value, int ForceArray) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::Update", "<%s NameVar=[%s] Value=[%p] ForceArray=[%d]>\n",
                Shown(NameVar), static_cast<void*>(Value), ForceArray);
    int result = 0;
    trace.Run([&] {
        const char* text = nullptr;
        if (NestedText(trace, Value, ForceArray, &text))
            result = Update(NameVar, text, "", 1);
    });
    return trace.Leave(result);
}

int TZeltoJSON::IncValue_Int(const char* NameVar, int32_t Increment, int32_t Default) {
    // A missing member reads as Default: with Default 0 and Increment 1 the stored value becomes
    // 1. At INT32_MAX the sum wraps around.
    return Update(NameVar, WrappedSum(Increment, GetValue_Int(NameVar, Default)));
}

TValueJSON* TZeltoJSON::FindMember(TZeltoList* Object, const char* NameVar) {
    if (Object == nullptr || NameVar == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < Object->Count; ++i) {
        auto* member = static_cast<TValueJSON*>(Object->Items[i]);
        // The first match in insertion order wins, so a later duplicate left by Add is never
        // found.
        if (member != nullptr && SameName(member->NameVar, NameVar))
            return member;
    }
    return nullptr;
}

TValueJSON* TZeltoJSON::GetValueJSON(int Index, const char* NameVar) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::GetValueJSON", "<%s Index=[%d] NameVar=[%s]>\n", Index,
                Shown(NameVar));
    TValueJSON* found = nullptr;
    // A bad Index makes GetListValue return null, and FindMember turns that into a null result.
    trace.Run([&] { found = FindMember(GetListValue(Index), NameVar); });
    trace.Leave(found != nullptr ? 1 : 0);
    return found;
}

const char* TZeltoJSON::LookUpValue(int Index, const char* NameVar, const char* Default, bool Keep) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::GetValue", "<%s Index=[%d] NameVar=[%s]>\n", Index,
                Shown(NameVar));
    const char* result = nullptr;
    trace.Run([&] {
        if (NameVar == nullptr)
            return;
        const TValueJSON* member = GetValueJSON(Index, NameVar);
        if (member == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Nao foi encontrado a NameVar=[%s], retornando valor default\n",
                      NameVar);
            // Only a missing member gets Default. A member whose value buffer was never filled
            // returns null.
            result = Default;
            return;
        }
        const TZeltoMemory& value = member->ValueVar;
        if (value.FileData == nullptr)
            return;
        // A text handed to the caller must outlive a reload or an overwrite of its member, so the
        // caller gets the document's held copy. The typed readers convert at once and read the
        // member itself.
        result = Keep ? handedOut.Keep(value.FileData, value.LenFileData)
                      : reinterpret_cast<const char*>(value.FileData);
    });
    trace.Leave(result != nullptr ? 1 : 0);
    return result;
}

const char* TZeltoJSON::GetValue(int Index, const char* NameVar, const char* Default) {
    return LookUpValue(Index, NameVar, Default, true);
}

int32_t TZeltoJSON::GetValue_Int(const char* NameVar, int32_t Default) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::GetValue_Int", "<%s NameVar=[%s]>\n", Shown(NameVar));
    int32_t result = Default;
    trace.Run([&] {
        const char* text = LookUpValue(0, NameVar, nullptr, false);
        // As atol reads it where a long has 32 bits: saturated rather than wrapped into the other sign.
        if (text != nullptr)
            result = static_cast<int32_t>(std::clamp<int64_t>(ZTRP.TextToInt(text), INT32_MIN, INT32_MAX));
    });
    return trace.Leave(result);
}

float TZeltoJSON::GetValue_Float(const char* NameVar, float Default) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::GetValue_Float", "<%s NameVar=[%s]>\n", Shown(NameVar));
    float result = Default;
    // found is tracked on its own because a value that was found may equal Default.
    int found = 0;
    trace.Run([&] {
        const char* text = LookUpValue(0, NameVar, nullptr, false);
        if (text == nullptr)
            return;
        result = static_cast<float>(ZTRP.TextToFloat(text));
        found = 1;
    });
    trace.Leave(found);
    return result;
}

int TZeltoJSON::LoadFromMemory(TZeltoMemory* BuffParse) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::LoadFromMemory", "<%s BuffParse=[%p] LenFileData=[%u]>\n",
                static_cast<void*>(BuffParse), BuffParse != nullptr ? BuffParse->LenFileData : 0u);
    int result = 0;
    trace.Run([&] {
        // Clearing first means any later failure leaves an empty document. The size check runs
        // before deciphering.
        Clear();
        TZeltoJSONParser parser(*this, trace);
        if (!parser.CheckSize(BuffParse))
            return;
        // Deciphering runs on BuffParse before the parser sees it, and only when a key is set.
        if (CryptoAlgoritm != 0 && !TZeltoJSONCipher(CryptoAlgoritm, KeyCipher, trace).Decipher(BuffParse))
            return;
        if (!parser.Parse(BuffParse))
            return;
        // The re-encoding fills BuffJSON and BuffJSONPlain and becomes the result, so input that
        // parses but fails to encode counts as a failure.
        result = EncodeJSON(0);
    });
    return trace.Leave(result);
}

int TZeltoJSON::LoadFromMemory(const char* BuffInput) {
    TZeltoMemory copy;
    // The text is copied into a buffer that the pointer overload may change. A null text or a
    // failed copy still clears the document, as a failed load does.
    if (BuffInput == nullptr || !copy.Add(BuffInput)) {
        Clear();
        return 0;
    }
    return LoadFromMemory(&copy);
}

size_t TZeltoJSON::EncodedSizeGuess() {
    // The estimate counts 2 for outer brackets, name plus value plus 8 per member for quotes,
    // colon, comma and escapes, and 3 per object for braces and comma. It only sizes the reserve,
    // so doubled backslashes merely grow the string.
    size_t size = 2;
    for (uint32_t i = 0; i < ListArray.Count; ++i) {
        const auto* object = static_cast<const TZeltoList*>(ListArray.Items[i]);
        for (uint32_t j = 0; object != nullptr && j < object->Count; ++j) {
            const auto* member = static_cast<const TValueJSON*>(object->Items[j]);
            if (member != nullptr)
                size += member->NameVar.LenFileData + member->ValueVar.LenFileData + 8;
        }
        size += 3;
    }
    return size;
}

int TZeltoJSON::WritePlain(TZeltoTrace& Trace, int ForceArray) {
    const uint32_t count = ListArray.Count;
    // One object gives {...} and two give [{...},{...}]. With no objects the text is empty, or
    // "[]" when forced.
    const bool outer = count > 1 || ForceArray != 0;
    std::string text;
    text.reserve(EncodedSizeGuess());
    if (outer)
        text.push_back('[');
    for (uint32_t i = 0; i < count; ++i) {
        const TZeltoList* object = GetListValue(static_cast<int>(i));
        if (object == nullptr) {
            ZELTO_LOG(Trace, DBG_ERROR, "Falha ao recuperar a lista countArray=[%d]\n", static_cast<int>(i));
            return 0;
        }
        text.append(i == 0 ? "{" : ",{");
        for (uint32_t j = 0; j < object->Count; ++j) {
            const auto* member = static_cast<const TValueJSON*>(object->Items[j]);
            if (member == nullptr) {
                ZELTO_LOG(Trace, DBG_ERROR, "Falha ao recuperar Valor, ValueTmp is NULL count=[%d]\n",
                          static_cast<int>(j));
                return 0;
            }
            if (j > 0)
                text.push_back(',');
            AppendMember(text, *member);
        }
        text.push_back('}');
    }
    // Closed even with no object at all, so that a forced array of an empty document is still JSON.
    if (outer)
        text.push_back(']');
    // BuffJSONPlain takes a 32-bit length, so a text of UINT32_MAX bytes or more is refused.
    if (text.size() >= UINT32_MAX)
        return 0;
    return BuffJSONPlain.Add(text.data(), static_cast<uint32_t>(text.size()));
}

int TZeltoJSON::EncodeJSON(int ForceArray) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoJSON::EncodeJSON", "<%s ForceArray=[%d]>\n", ForceArray);
    int result = 0;
    trace.Run([&] {
        BuffJSON.Clear();
        BuffJSONPlain.Clear();
        if (!WritePlain(trace, ForceArray))
            return;
        // An empty plain text is copied as it is and never enciphered.
        if (CryptoAlgoritm == 0 || BuffJSONPlain.LenFileData == 0) {
            result = BuffJSON.Add(&BuffJSONPlain);
            return;
        }
        result = TZeltoJSONCipher(CryptoAlgoritm, KeyCipher, trace).Encipher(BuffJSONPlain, &BuffJSON);
    });
    // Any failure empties both buffers, so no earlier encoding survives it.
    if (result == 0) {
        BuffJSON.Clear();
        BuffJSONPlain.Clear();
    }
    return trace.Leave(result);
}
