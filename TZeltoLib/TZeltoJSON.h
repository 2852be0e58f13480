// The JSON document of the device wire, the web reports and the usage history.
//
// Shallow by design: a document is a list of flat objects, each an ordered list of members; a member
// whose value is an object or an array keeps it as raw JSON text, which a second document parses when
// the caller needs to look inside. The text read and written is the devices' own dialect (see
// TZeltoJSONParser) and is written back without any white space. The whole text may be ciphered with
// a key (AES or DES, ECB, zero padding).
#pragma once

#include <cstddef>
#include <cstdint>

#include "TValueJSON.h"
#include "TZeltoJSONTextPool.h"
#include "TZeltoList.h"
#include "TZeltoMemory.h"

class TZeltoTrace;

class TZeltoJSON {
  public:
    TZeltoJSON() = default;
    ~TZeltoJSON();
    TZeltoJSON(const TZeltoJSON&) = delete;
    TZeltoJSON& operator=(const TZeltoJSON&) = delete;

    // Structure. Clear keeps the key cipher and IsScapeUnicode.
    int Clear();
    int NewArray();
    TZeltoList* GetListValue(int Index);
    // TCA_None or a missing key switches ciphering off; only TCA_AES and TCA_DES switch it on.
    int SetKeyCipher(int SetCryptoAlgoritm, const void* SetKey, int SetLenKey);

    // Adding members, to the object at IndiceAddArray (created when the document has none).
    // The core form refills ValueJSON in place when it is given, and appends a new member otherwise.
    int Add(const char* NameVar, const char* ValueVar, const char* ScapeValue, int IsObjectValue,
            TValueJSON* ValueJSON);
    // A string member; a null Value gives a null member.
    int Add(const char* NameVar, const char* Value);
    int Add(const char* NameVar, int32_t Value);
    int Add(const char* NameVar, uint32_t Value);
    int Add(const char* NameVar, uint64_t Value);
    // Written with two decimals.
    int Add(const char* NameVar, float Value);
    // The nested document's encoded text as a raw member; ForceArray writes it inside brackets.
    int Add(const char* NameVar, TZeltoJSON* Value, int ForceArray);
    int Add(const char* NameVar, TZeltoJSON* Value) { return Add(NameVar, Value, 1); }
    // Adds nothing (and succeeds) when Value equals Reference.
    int AddIfDifferent(const char* NameVar, const char* Value, const char* Reference);
    int AddIfDifferent(const char* NameVar, int32_t Value, int32_t Reference);
    int AddIfDifferent(const char* NameVar, float Value, float Reference);
    // Overwrites the first member of that name in object 0, or adds one.
    int Update(const char* NameVar, const char* ValueVar, const char* ScapeValue, int IsObjectValue);
    int Update(const char* NameVar, int32_t Value);
    int Update(const char* NameVar, TZeltoJSON* Value, int ForceArray);
    int IncValue_Int(const char* NameVar, int32_t Increment, int32_t Default);

    // Reading members: names compare without regard to the case of ASCII letters, and only the first
    // match counts. The short readers look in object 0.
    TValueJSON* GetValueJSON(int Index, const char* NameVar);
    // The value text, null for a null member; valid as long as this document, also after it was
    // cleared, reloaded or the member overwritten (see TZeltoJSONTextPool).
    const char* GetValue(int Index, const char* NameVar, const char* Default);
    const char* GetValue(const char* NameVar) { return GetValue(0, NameVar, nullptr); }
    int32_t GetValue_Int(const char* NameVar, int32_t Default = 0);
    float GetValue_Float(const char* NameVar, float Default);

    // Parses the buffer in place (it is consumed: zero bytes are written into it), then encodes, so
    // that BuffJSON holds the canonical text.
    int LoadFromMemory(TZeltoMemory* BuffParse);
    // Parses a copy; the caller's text is left as it is.
    int LoadFromMemory(const char* BuffInput);
    // BuffJSONPlain gets the text, BuffJSON the text or, with a key cipher, its ciphertext.
    int EncodeJSON(int ForceArray = 0);

    // Each item is a TZeltoList of TValueJSON pointers: one object's members, in order.
    TZeltoList ListArray;
    int32_t IndiceAddArray = 0;
    TZeltoMemory BuffJSON;
    TZeltoMemory BuffJSONPlain;
    int32_t IsScapeUnicode = 0;
    TZeltoMemory KeyCipher;
    int32_t CryptoAlgoritm = 0;

  private:
    TZeltoJSONTextPool handedOut;
    TZeltoList* CurrentObject();
    int NestedText(TZeltoTrace& Trace, TZeltoJSON* Value, int ForceArray, const char** Text);
    TValueJSON* FindMember(TZeltoList* Object, const char* NameVar);
    const char* LookUpValue(int Index, const char* NameVar, const char* Default, bool Keep);
    int WritePlain(TZeltoTrace& Trace, int ForceArray);
    // Room for the plain text without a backslash to double, so that writing it rarely reallocates.
    size_t EncodedSizeGuess();
};
