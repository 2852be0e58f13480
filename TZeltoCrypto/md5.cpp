/*
 * Computes MD5 digests. Init sets the four chaining registers and empties the block buffer. Update
 * hands bytes to THashBlocks::Absorb, which calls Compress on each full 64-byte block. Final pads
 * with a little-endian 64-bit bit length, writes the state and wipes the context, so Init must run
 * again before the context is reused.
 */
#include "md5.h"

#include <cstring>

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), the sine table of RFC 1321 section 3.4.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotations of each round; they repeat with period four inside a round.
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Word maps step i (0 to 63) to the message word that step reads; F takes the words in order, 0 to
// 15.
struct F {
    static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
    static unsigned Word(unsigned i) { return i; }
};
// Example: step 17 reads word (5*17+1)&15 = 86&15 = 6; the mask keeps the index below 16.
struct G {
    static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
    static unsigned Word(unsigned i) { return (5 * i + 1) & 15; }
};
// Example: step 33 reads word (3*33+5)&15 = 104&15 = 8.
struct H {
    static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
    static unsigned Word(unsigned i) { return (3 * i + 5) & 15; }
};
// Example: step 49 reads word (7*49)&15 = 343&15 = 7.
struct I {
    static uint32_t Mix(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
    static unsigned Word(unsigned i) { return (7 * i) & 15; }
};

// The sixteen operations of one round, the registers renamed after each instead of moved.
template <typename Round, unsigned R>
void RunRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
    for (unsigned i = 16 * R; i < 16 * R + 16; i++) {
        const uint32_t sum = a + Round::Mix(b, c, d) + x[Round::Word(i)] + kSine[i];
        // The shift cycles every four steps: step 5 of round 0 uses kShift[0][1], which is 12.
        const uint32_t next = b + Rotl32(sum, kShift[R][i & 3]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
}

void Compress(uint32_t* state, const uint8_t* block) {
    uint32_t x[16];
    for (unsigned i = 0; i < 16; i++)
        x[i] = LoadLE32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    RunRound<F, 0>(a, b, c, d, x);
    RunRound<G, 1>(a, b, c, d, x);
    RunRound<H, 2>(a, b, c, d, x);
    RunRound<I, 3>(a, b, c, d, x);
    // The round result is added to the chaining state rather than stored over it, so each block
    // builds on all earlier ones.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

auto Compressor(TMD5Context* context) {
    return [context](const uint8_t* block) { Compress(context->State, block); };
}

}  // namespace

int md5_Init(TMD5Context* Context) {
    if (Context == nullptr)
        return 3;
    Context->State[0] = 0x67452301;
    Context->State[1] = 0xefcdab89;
    Context->State[2] = 0x98badcfe;
    Context->State[3] = 0x10325476;
    Context->Blocks.Reset();
    return 0;
}

// A null Input is accepted when LenInput is 0, and a zero length succeeds without changing
// anything, unlike the SHA Update functions, which fail on it.
int md5_Update(TMD5Context* Context, const void* Input, uint32_t LenInput) {
    if (Context == nullptr || (Input == nullptr && LenInput > 0))
        return 3;
    if (LenInput > 0) {
        Context->Blocks.Absorb(static_cast<const uint8_t*>(Input), LenInput, Compressor(Context));
    }
    return 0;
}

int md5_Final(TMD5Context* Context, uint8_t* Digest) {
    if (Context == nullptr || Digest == nullptr)
        return 3;
    Context->Blocks.Finish(THashLength::LittleEndian64, Compressor(Context));
    // MD5 writes its words little-endian, while HashFinal, used by the SHA functions, writes them
    // big-endian.
    for (unsigned i = 0; i < 4; i++)
        StoreLE32(Digest + 4 * i, Context->State[i]);
    explicit_bzero(Context, sizeof(*Context));
    return 0;
}
