// The key cipher of a JSON document: the whole text, zero-padded to the cipher's block, run through
// AES or DES in ECB. This is what the web information service and the stored usage history expect,
// so the form is fixed; the padding is not removed on the way back, because the parser stops at the
// document's closing brace and never reaches it.
#pragma once

#include <cstdint>

class TZeltoMemory;
class TZeltoTrace;

class TZeltoJSONCipher {
  public:
    // Trace is the calling operation's: the cipher's log lines go out under its name.
    TZeltoJSONCipher(int32_t Algoritm, const TZeltoMemory& Key, TZeltoTrace& Trace);

    // Only these switch ciphering on.
    static bool IsKeyAlgoritm(int32_t Algoritm);
    // TCA_None and the key algorithms.
    static bool IsAccepted(int32_t Algoritm);

    // Out gets the ciphertext of Plain (which must not be empty).
    int Encipher(const TZeltoMemory& Plain, TZeltoMemory* Out);
    // Replaces the buffer's content by its plain text (with the padding); on failure it is left as
    // it was.
    int Decipher(TZeltoMemory* Buffer);

  private:
    int32_t algoritm;
    const TZeltoMemory& key;
    TZeltoTrace& trace;
};
