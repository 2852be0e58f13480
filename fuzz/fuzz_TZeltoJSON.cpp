// Arbitrary bytes into the JSON document: whatever loads is encoded, and that text must load again
// into the same members. The dialect gives a backslash no escape meaning, so each pass writes it
// twice: read back, every value holds its backslashes doubled, and nothing else in it changes. Text
// without a backslash must encode to the very same text again; an empty value comes back as null.
// Names and values are texts, so a zero byte inside one cuts it short (and inside a nested value
// fails the load); an object cut off before its first member is written as "{}", which the dialect
// refuses. Any crash, leak or read past the input is a finding. The same bytes also go in as
// ciphertext, and a document that loaded is sent through the key cipher and back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TZeltoCrypto.h"
#include "TZeltoJSON.h"
#include "TZeltoMemory.h"

namespace {

std::string Text(const TZeltoMemory& m) {
    return m.FileData != nullptr ? std::string(reinterpret_cast<const char*>(m.FileData), m.LenFileData) : "";
}

// The readers on the first member, without the text pool (which keeps every distinct text it hands
// out, and would grow with the run).
void ReadFirstMember(TZeltoJSON& doc) {
    TZeltoList* object = doc.GetListValue(0);
    if (object == nullptr || object->Count == 0)
        return;
    const auto* member = static_cast<const TValueJSON*>(object->Items[0]);
    const std::string name = Text(member->NameVar);
    doc.GetValue_Int(name.c_str(), 0);
    doc.GetValue_Float(name.c_str(), 0);
    doc.IncValue_Int(name.c_str(), 1, 0);
}

bool EveryObjectHasMembers(TZeltoJSON& doc) {
    for (uint32_t i = 0; i < doc.ListArray.Count; ++i) {
        if (doc.GetListValue(static_cast<int>(i))->Count == 0)
            return false;
    }
    return true;
}

// Every backslash written twice.
std::string Doubled(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\\')
            out += c;
    }
    return out;
}

// Again (read back from Doc's text) holds Doc's objects and members, every value's backslashes
// doubled.
bool SameMembersBackslashesDoubled(TZeltoJSON& doc, TZeltoJSON& again) {
    if (doc.ListArray.Count != again.ListArray.Count)
        return false;
    for (uint32_t i = 0; i < doc.ListArray.Count; ++i) {
        TZeltoList* before = doc.GetListValue(static_cast<int>(i));
        TZeltoList* after = again.GetListValue(static_cast<int>(i));
        if (before->Count != after->Count)
            return false;
        for (uint32_t m = 0; m < before->Count; ++m) {
            const auto* a = static_cast<const TValueJSON*>(before->Items[m]);
            const auto* b = static_cast<const TValueJSON*>(after->Items[m]);
            const std::string value = Text(a->ValueVar);
            if (Text(a->NameVar) != Text(b->NameVar))
                return false;
            // An empty value is written as null.
            if (value.empty()) {
                if (Text(b->ValueVar) != "null" || b->ScapeValue.LenFileData != 0)
                    return false;
                continue;
            }
            if (Text(a->ScapeValue) != Text(b->ScapeValue) || a->IsObjectValue != b->IsObjectValue ||
                Text(b->ValueVar) != Doubled(value))
                return false;
        }
    }
    return true;
}

const char kKey[] = "fuzz-key";

void LoadAsCiphertext(const uint8_t* Data, uint32_t Size) {
    TZeltoMemory input;
    input.Add(Data, Size);
    TZeltoJSON doc;
    doc.SetKeyCipher(TCA_DES, kKey, 8);
    doc.LoadFromMemory(&input);
}

// The ciphered text of a document loads back into the same members.
bool SurvivesTheCipher(TZeltoJSON& doc) {
    const std::string plain = Text(doc.BuffJSON);
    doc.SetKeyCipher(TCA_DES, kKey, 8);
    if (!doc.EncodeJSON())
        return false;
    TZeltoMemory wire;
    wire.Add(&doc.BuffJSON);
    TZeltoJSON reader;
    reader.SetKeyCipher(TCA_DES, kKey, 8);
    return reader.LoadFromMemory(&wire) == 1 && Text(reader.BuffJSONPlain) == plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > UINT32_MAX - 1)
        return 0;
    LoadAsCiphertext(Data, static_cast<uint32_t>(Size));
    // An empty buffer takes exactly the input and its terminating zero, so that ASan sees any read
    // past them.
    TZeltoMemory input;
    input.Add(Data, static_cast<uint32_t>(Size));
    TZeltoJSON doc;
    if (!doc.LoadFromMemory(&input))
        return 0;

    const std::string encoded = Text(doc.BuffJSON);
    TZeltoJSON again;
    const int loaded = again.LoadFromMemory(encoded.c_str());
    if (EveryObjectHasMembers(doc)) {
        if (!loaded || !SameMembersBackslashesDoubled(doc, again))
            std::abort();
        if (encoded.find('\\') == std::string::npos &&
            (Text(again.BuffJSON) != encoded || !SurvivesTheCipher(again)))
            std::abort();
    }

    ReadFirstMember(again);
    TZeltoJSON outer;
    outer.Add("content", &again);
    outer.Update("content", &doc, 0);
    if (!outer.EncodeJSON(1))
        std::abort();
    return 0;
}
