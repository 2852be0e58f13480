#include "TCZeltoCrypto_RNG.h"

#include <cstring>

#include "TZeltoTrace.h"
#include "crypto_bytes.h"

namespace {

constexpr uint32_t kBlock = ZELTO_RNG_BLOCK_LEN;
constexpr uint32_t kSeed = ZELTO_RNG_SEED_LEN;
// The derivation function's S: L, N, the input, 0x80, zero-padded to whole blocks.
constexpr uint32_t kMaxDfBytes = (8 + ZELTO_RNG_MAX_SEED_INPUT + 1 + kBlock - 1) / kBlock * kBlock;

// Key and seed material never outlive the step that made them, whichever way the step ends.
template <typename T>
struct TWiped {
    T value{};
    ~TWiped() { explicit_bzero(&value, sizeof(value)); }
};

template <uint32_t N>
using TWipedBytes = TWiped<uint8_t[N]>;

void XorInto(uint8_t* target, const uint8_t* with, uint32_t len) {
    for (uint32_t i = 0; i < len; i++)
        target[i] ^= with[i];
}

// V as a 128-bit big-endian number, plus one.
void IncrementV(uint8_t* v) {
    for (int i = static_cast<int>(kBlock) - 1; i >= 0; i--) {
        if (++v[i] != 0)
            break;
    }
}

// The hook's consent to the next step; no hook consents.
bool HookAgrees(CZeltoRNG* generator, uint8_t flag) {
    return generator->SetUpdateCounter == nullptr ||
           generator->SetUpdateCounter(generator, generator->SetUpdateCounterParam, flag) != 0;
}

// BCC over S, starting from the chaining value IV_i (i big-endian, then zeros) encrypted with K.
bool ChainS(const TAESContext* k, uint32_t i, const uint8_t* s, uint32_t lenS, uint8_t* chain) {
    std::memset(chain, 0, kBlock);
    StoreBE32(chain, i);
    if (aes_Crypt(k, chain, chain) != 0)
        return false;
    for (uint32_t offset = 0; offset < lenS; offset += kBlock) {
        XorInto(chain, s + offset, kBlock);
        if (aes_Crypt(k, chain, chain) != 0)
            return false;
    }
    return true;
}

// Block_Cipher_df: the 32-byte reduction of In1 || In2 (together at most 384 bytes).
bool DerivationFunction(const uint8_t* in1, uint32_t len1, const uint8_t* in2, uint32_t len2, uint8_t* out) {
    const uint32_t lenInput = len1 + len2;
    if (lenInput > ZELTO_RNG_MAX_SEED_INPUT)
        return false;
    TWipedBytes<kMaxDfBytes> s;
    StoreBE32(s.value, lenInput);
    StoreBE32(s.value + 4, kSeed);
    if (len1 != 0)
        std::memcpy(s.value + 8, in1, len1);
    if (len2 != 0)
        std::memcpy(s.value + 8 + len1, in2, len2);
    s.value[8 + lenInput] = 0x80;
    const uint32_t lenS = (8 + lenInput + 1 + kBlock - 1) / kBlock * kBlock;

    TWipedBytes<ZELTO_RNG_KEY_LEN> k;
    for (uint32_t i = 0; i < ZELTO_RNG_KEY_LEN; i++)
        k.value[i] = static_cast<uint8_t>(i);
    TWiped<TAESContext> cipher;
    TWipedBytes<kSeed> temp;
    if (aes_Init(&cipher.value, k.value, ZELTO_RNG_KEY_LEN, 1) != 0 ||
        !ChainS(&cipher.value, 0, s.value, lenS, temp.value) ||
        !ChainS(&cipher.value, 1, s.value, lenS, temp.value + kBlock))
        return false;

    // Key' = temp 0..15; X = temp 16..31, encrypted in turn for each output block.
    if (aes_Init(&cipher.value, temp.value, ZELTO_RNG_KEY_LEN, 1) != 0)
        return false;
    uint8_t* x = temp.value + kBlock;
    for (uint32_t offset = 0; offset < kSeed; offset += kBlock) {
        if (aes_Crypt(&cipher.value, x, x) != 0)
            return false;
        std::memcpy(out + offset, x, kBlock);
    }
    return true;
}

// CTR_DRBG_Update with 32 bytes of provided data.
bool Update(CZeltoRNG* generator, const uint8_t* provided) {
    TWipedBytes<kSeed> temp;
    for (uint32_t offset = 0; offset < kSeed; offset += kBlock) {
        IncrementV(generator->V);
        if (aes_Crypt(&generator->AES, generator->V, temp.value + offset) != 0)
            return false;
    }
    if (!HookAgrees(generator, 0))
        return false;
    XorInto(temp.value, provided, kSeed);
    if (aes_Init(&generator->AES, temp.value, ZELTO_RNG_KEY_LEN, 1) != 0)
        return false;
    std::memcpy(generator->V, temp.value + ZELTO_RNG_KEY_LEN, kBlock);
    return true;
}

// Seeds again from the stored entropy block, followed by the additional input.
bool Reseed(CZeltoRNG* generator, const uint8_t* additional, uint32_t lenAdditional) {
    const uint32_t lenEntropy = generator->LenEntropyInput;
    if (generator->EntropyInput == nullptr || lenEntropy < ZELTO_RNG_MIN_ENTROPY ||
        lenEntropy > ZELTO_RNG_MAX_SEED_INPUT || lenEntropy + lenAdditional > ZELTO_RNG_MAX_SEED_INPUT)
        return false;
    TWipedBytes<kSeed> seed;
    if (!DerivationFunction(generator->EntropyInput, lenEntropy, additional, lenAdditional, seed.value) ||
        !Update(generator, seed.value))
        return false;
    generator->ReseedCounter = 1;
    return true;
}

// One generate call of at most 1024 bytes.
bool Generate(CZeltoRNG* generator, uint8_t* out, uint32_t len, const uint8_t* additional,
              uint32_t lenAdditional) {
    if (len > ZELTO_RNG_MAX_REQUEST || lenAdditional > ZELTO_RNG_MAX_ADDITIONAL)
        return false;
    if (generator->ReseedCounter > ZELTO_RNG_RESEED_INTERVAL) {
        if (!Reseed(generator, additional, lenAdditional))
            return false;
        lenAdditional = 0;
    }
    TWipedBytes<kSeed> additionalBlock;
    if (lenAdditional != 0 &&
        (!DerivationFunction(additional, lenAdditional, nullptr, 0, additionalBlock.value) ||
         !Update(generator, additionalBlock.value)))
        return false;
    TWipedBytes<kBlock> block;
    for (uint32_t offset = 0; offset < len; offset += kBlock) {
        IncrementV(generator->V);
        if (aes_Crypt(&generator->AES, generator->V, block.value) != 0)
            return false;
        std::memcpy(out + offset, block.value, len - offset < kBlock ? len - offset : kBlock);
    }
    if (!Update(generator, additionalBlock.value))
        return false;
    generator->ReseedCounter++;
    return true;
}

// Zero bytes become a count-down from 250; when it runs out it starts again from the buffer's
// first non-zero byte (240 while there is none), so the result never holds a zero.
void ReplaceZeros(uint8_t* buff, uint32_t len) {
    uint8_t counter = 0xFA;
    uint8_t firstNonZero = 0;
    for (uint32_t i = 0; i < len; i++) {
        if (buff[i] == 0) {
            buff[i] = counter--;
        } else if (firstNonZero == 0) {
            firstNonZero = buff[i];
        }
        if (counter == 0)
            counter = firstNonZero != 0 ? firstNonZero : 0xF0;
    }
}

bool Instantiate(CZeltoRNG* generator, const void* entropyInput, uint16_t lenEntropyInput,
                 TZeltoRNG_UpdateCounter setUpdateCounter, void* setUpdateCounterParam) {
    explicit_bzero(generator, sizeof(*generator));
    generator->EntropyInput = static_cast<const uint8_t*>(entropyInput);
    generator->LenEntropyInput = lenEntropyInput;
    generator->SetUpdateCounter = setUpdateCounter;
    generator->SetUpdateCounterParam = setUpdateCounterParam;
    if (!HookAgrees(generator, 1))
        return false;
    const uint8_t zeroKey[ZELTO_RNG_KEY_LEN] = {};
    return aes_Init(&generator->AES, zeroKey, ZELTO_RNG_KEY_LEN, 1) == 0 && Reseed(generator, nullptr, 0);
}

bool FillRandom(CZeltoRNG* generator, uint8_t* buff, uint32_t len) {
    for (uint32_t offset = 0; offset < len; offset += ZELTO_RNG_MAX_REQUEST) {
        const uint32_t chunk = len - offset < ZELTO_RNG_MAX_REQUEST ? len - offset : ZELTO_RNG_MAX_REQUEST;
        // Twice into the same place, keeping the second output: this is the generator's
        // established byte stream, and equal entropy must keep giving equal bytes.
        if (!Generate(generator, buff + offset, chunk, nullptr, 0) ||
            !Generate(generator, buff + offset, chunk, nullptr, 0))
            return false;
    }
    return true;
}

}  // namespace

int CZeltoRNG_Init(CZeltoRNG* Generator, const void* EntropyInput, uint16_t LenEntropyInput,
                   TZeltoRNG_UpdateCounter SetUpdateCounter, void* SetUpdateCounterParam) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "CZeltoRNG_Init",
                "<%s Generator=[%p] EntropyInput=[%p] LenEntropyInput=[%d]>\n", static_cast<void*>(Generator),
                EntropyInput, LenEntropyInput);
    int result = 0;
    trace.Run([&] {
        if (Generator == nullptr)
            return;
        if (EntropyInput == nullptr || LenEntropyInput == 0 || LenEntropyInput > ZELTO_RNG_MAX_SEED_INPUT) {
            Generator->Ready = 0;
            return;
        }
        result =
            Instantiate(Generator, EntropyInput, LenEntropyInput, SetUpdateCounter, SetUpdateCounterParam)
                ? 1
                : 0;
        Generator->Ready = static_cast<uint8_t>(result);
    });
    return trace.Leave(result);
}

int CZeltoRNG_Random(CZeltoRNG* Generator, void* BuffReturn, uint32_t LenBuffreturn, uint8_t RemoveZeros) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "CZeltoRNG_Random",
                "<%s Generator=[%p] BuffReturn=[%p] LenBuffreturn=[%u] RemoveZeros=[%d]>\n",
                static_cast<void*>(Generator), BuffReturn, LenBuffreturn, RemoveZeros);
    int result = 0;
    trace.Run([&] {
        if (Generator == nullptr || Generator->Ready == 0 || BuffReturn == nullptr || LenBuffreturn == 0)
            return;
        auto* buff = static_cast<uint8_t*>(BuffReturn);
        if (!FillRandom(Generator, buff, LenBuffreturn))
            return;
        if (RemoveZeros != 0)
            ReplaceZeros(buff, LenBuffreturn);
        result = 1;
    });
    return trace.Leave(result);
}
