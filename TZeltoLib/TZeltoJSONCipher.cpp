/*
 * Pads a document's text with zero bytes to the cipher's block and ciphers it, or deciphers a
 * buffer and puts the result back in it. Both use the stored algorithm and key in ECB mode,
 * through TZeltoCrypto.
 */
#include "TZeltoJSONCipher.h"

#include "TZeltoCrypto.h"
#include "TZeltoMemory.h"
#include "TZeltoTrace.h"

namespace {

TCryptoAlgoritm AsAlgoritm(int32_t Code) {
    return static_cast<TCryptoAlgoritm>(Code);
}

}  // namespace

TZeltoJSONCipher::TZeltoJSONCipher(int32_t Algoritm, const TZeltoMemory& Key, TZeltoTrace& Trace)
    : algoritm(Algoritm), key(Key), trace(Trace) {}

bool TZeltoJSONCipher::IsKeyAlgoritm(int32_t Algoritm) {
    return Algoritm == TCA_AES || Algoritm == TCA_DES;
}

bool TZeltoJSONCipher::IsAccepted(int32_t Algoritm) {
    return Algoritm == TCA_None || IsKeyAlgoritm(Algoritm);
}

int TZeltoJSONCipher::Encipher(const TZeltoMemory& Plain, TZeltoMemory* Out) {
    uint16_t block = 0;
    // The block size comes from the algorithm and key length; a failed query or a zero block
    // refuses the text before any data is copied.
    if (!TZeltoCrypto::GetCryptoMultipleOutput(AsAlgoritm(algoritm), static_cast<uint16_t>(key.LenFileData),
                                               &block, 0) ||
        block == 0) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha ao pegar GetCryptoMultipleOutput\n");
        return 0;
    }
    TZeltoCrypto crypto;
    if (!crypto.Add(&Plain))
        return 0;
    static const uint8_t kZeros[32] = {};
    // Padding fills up to the next multiple of the block: 37 bytes with a 16-byte block leave rest
    // 5, so 11 zeros make 48; a block over 32 bytes cannot be padded and fails.
    const uint32_t rest = Plain.LenFileData % block;
    if (rest != 0 && (block > sizeof(kZeros) || !crypto.Add(kZeros, static_cast<int32_t>(block - rest))))
        return 0;
    if (!crypto.Config(AsAlgoritm(algoritm), key.FileData, static_cast<uint8_t>(key.LenFileData), 1))
        return 0;
    if (!crypto.Compute(TCM_ECB))
        return 0;
    return Out->Add(&crypto.DataResult);
}

int TZeltoJSONCipher::Decipher(TZeltoMemory* Buffer) {
    TZeltoCrypto crypto;
    if (!crypto.Add(Buffer))
        return 0;
    // This is the same call as in Encipher, but with the last flag 0 instead of 1.
    if (!crypto.Config(AsAlgoritm(algoritm), key.FileData, static_cast<uint8_t>(key.LenFileData), 0))
        return 0;
    if (!crypto.Compute(TCM_ECB))
        return 0;
    // Buffer is only overwritten once Compute has succeeded, so a failure leaves it as it was.
    return Buffer->LoadFromMemory(crypto.DataResult.FileData, crypto.DataResult.LenFileData);
}
