// The SHA-2 compression function (FIPS 180-4 section 6.2.2 and 6.4.2), written once over the word
// size: SHA-224/256 use it with 32-bit words and 64 rounds, SHA-384/512 with 64-bit words and 80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto_bytes.h"
#include "hash_blocks.h"

// Traits: Word, Rounds, K[Rounds], Load(bytes), Rotr(word, n), and the rotation and shift amounts
// of the four sigma functions.
template <typename Traits>
struct TSha2 {
    using Word = typename Traits::Word;

    static Word BigSigma0(Word x) {
        return Traits::Rotr(x, Traits::S0[0]) ^ Traits::Rotr(x, Traits::S0[1]) ^
               Traits::Rotr(x, Traits::S0[2]);
    }
    static Word BigSigma1(Word x) {
        return Traits::Rotr(x, Traits::S1[0]) ^ Traits::Rotr(x, Traits::S1[1]) ^
               Traits::Rotr(x, Traits::S1[2]);
    }
    static Word SmallSigma0(Word x) {
        return Traits::Rotr(x, Traits::s0[0]) ^ Traits::Rotr(x, Traits::s0[1]) ^ (x >> Traits::s0[2]);
    }
    static Word SmallSigma1(Word x) {
        return Traits::Rotr(x, Traits::s1[0]) ^ Traits::Rotr(x, Traits::s1[1]) ^ (x >> Traits::s1[2]);
    }

    static void Compress(Word* state, const uint8_t* block) {
        Word w[Traits::Rounds];
        for (unsigned t = 0; t < 16; t++)
            w[t] = Traits::Load(block + sizeof(Word) * t);
        for (unsigned t = 16; t < Traits::Rounds; t++)
            w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];
        Word v[8];
        for (unsigned i = 0; i < 8; i++)
            v[i] = state[i];
        for (unsigned t = 0; t < Traits::Rounds; t++) {
            const Word ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const Word maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            const Word t1 = v[7] + BigSigma1(v[4]) + ch + Traits::K[t] + w[t];
            const Word t2 = BigSigma0(v[0]) + maj;
            v[7] = v[6];
            v[6] = v[5];
            v[5] = v[4];
            v[4] = v[3] + t1;
            v[3] = v[2];
            v[2] = v[1];
            v[1] = v[0];
            v[0] = t1 + t2;
        }
        for (unsigned i = 0; i < 8; i++)
            state[i] += v[i];
    }
};

// Init, Update and Final of a SHA-2 context (State, Blocks, LenDigest): 1 on success, 0 on failure.
template <typename Traits, typename Context>
int Sha2Init(Context* context, const typename Traits::Word* initial, uint32_t lenDigest) {
    if (context == nullptr)
        return 0;
    std::memcpy(context->State, initial, sizeof(context->State));
    context->Blocks.Reset();
    context->LenDigest = lenDigest;
    return 1;
}

template <typename Traits, typename Context>
int Sha2Update(Context* context, const void* input, uint32_t lenInput) {
    return HashUpdate(context, input, lenInput, TSha2<Traits>::Compress);
}

template <typename Traits, typename Context>
int Sha2Final(Context* context, uint8_t* digest, THashLength format) {
    if (context == nullptr)
        return 0;
    return HashFinal(context, digest, context->LenDigest, format, TSha2<Traits>::Compress);
}
