/*
 * Computes SHA-1. Init loads the five starting words, and Update and Final go through HashUpdate
 * and HashFinal, which buffer 64-byte blocks and call Compress on each one.
 */
#include "sha1.h"

#include <cstring>

namespace {

// One group of twenty steps: its logical function and constant (FIPS 180-4 sections 4.1.1, 4.2.1).
struct Ch {
    static constexpr uint32_t K = 0x5a827999;
    static uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (~x & z); }
};
template <uint32_t Constant>
struct Parity {
    static constexpr uint32_t K = Constant;
    static uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
};
struct Maj {
    static constexpr uint32_t K = 0x8f1bbcdc;
    static uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }
};

// Runs steps First to First+19 with the group's function and constant, moving the five registers
// down one place per step.
template <typename Group, unsigned First>
void RunSteps(uint32_t* v, const uint32_t* w) {
    for (unsigned t = First; t < First + 20; t++) {
        const uint32_t temp = Rotl32(v[0], 5) + Group::F(v[1], v[2], v[3]) + v[4] + Group::K + w[t];
        v[4] = v[3];
        v[3] = v[2];
        // Register c receives the old b rotated left by 30.
        v[2] = Rotl32(v[1], 30);
        v[1] = v[0];
        v[0] = temp;
    }
}

void Compress(uint32_t* state, const uint8_t* block) {
    uint32_t w[80];
    for (unsigned t = 0; t < 16; t++)
        w[t] = LoadBE32(block + 4 * t);
    // Expands the 16 block words to 80: each new word is the XOR of four earlier words, rotated
    // left by 1.
    for (unsigned t = 16; t < 80; t++)
        w[t] = Rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
    RunSteps<Ch, 0>(v, w);
    RunSteps<Parity<0x6ed9eba1>, 20>(v, w);
    RunSteps<Maj, 40>(v, w);
    RunSteps<Parity<0xca62c1d6>, 60>(v, w);
    for (unsigned i = 0; i < 5; i++)
        state[i] += v[i];
}

}  // namespace

int CZeltoSHA1_Init(TSHA1Context* Context) {
    if (Context == nullptr)
        return 0;
    static constexpr uint32_t kInitial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    std::memcpy(Context->State, kInitial, sizeof(kInitial));
    Context->Blocks.Reset();
    return 1;
}

int CZeltoSHA1_Update(TSHA1Context* Context, const void* Input, uint32_t LenInput) {
    // Returns 0 for a LenInput of 0, because HashUpdate refuses it.
    return HashUpdate(Context, Input, LenInput, Compress);
}

int CZeltoSHA1_Final(TSHA1Context* Context, uint8_t* Digest) {
    // Pads with a 64-bit big-endian bit length and writes all five state words, which is 20 bytes.
    return HashFinal(Context, Digest, ZELTO_SHA1_DIGEST_SIZE, THashLength::BigEndian64, Compress);
}
