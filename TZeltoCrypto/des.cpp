/*
 * Implements DES and triple DES over single 8-byte blocks: des_Init builds one or three schedules
 * of sixteen subkeys, and des_Crypt runs them one after another over the block in place. The FIPS
 * 46-3 bit permutations become lookup tables at compile time: eight byte tables each for the
 * initial and final permutations, and eight tables that fold each S-box together with P. A round
 * therefore costs eight lookups. The key schedule still permutes bit by bit with Permute, since it
 * runs only once per key.
 */
#include "des.h"

#include <array>
#include <cstring>

#include "crypto_bytes.h"

namespace {

// The tables of FIPS 46-3, bit positions counted from 1 at the most significant bit.
constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The permutation P of the 32-bit S-box output; it is used only at compile time, inside
// MakeSPTables.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// PC-1 selects the 56 key bits that MakeSchedule splits into C and D, leaving out the parity bits.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// PC-2 selects the 48 bits of each subkey from the 56 bits of C and D.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The left rotations of C and D before rounds 1 to 16; MakeSchedule applies them cumulatively.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Eight S-boxes of four rows by sixteen columns of 4-bit values, indexed by MakeSPTables.
constexpr uint8_t kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Output bit i (from the top of the result) is bit table[i] of an inBits-wide input.
template <typename Table>
constexpr uint64_t Permute(uint64_t in, unsigned inBits, const Table& table) {
    // The input sits in the low inBits bits, so position 1 is shifted down by inBits - 1; a table
    // of n entries leaves its result in the low n bits.
    uint64_t out = 0;
    for (const uint8_t position : table)
        out = (out << 1) | ((in >> (inBits - position)) & 1);
    return out;
}

// If output bit i + 1 comes from input bit p, the inverse sends output bit p back to input bit i +
// 1; this requires table to hold each of 1 to 64 exactly once.
constexpr std::array<uint8_t, 64> InverseOf(const uint8_t (&table)[64]) {
    std::array<uint8_t, 64> inverse{};
    for (uint8_t i = 0; i < 64; i++)
        inverse[table[i] - 1] = static_cast<uint8_t>(i + 1);
    return inverse;
}

// A 64-bit permutation as eight lookups, one per input byte.
using TByteTables = std::array<std::array<uint64_t, 256>, 8>;

// A permutation moves each bit on its own, so the image of a block is the OR of the images of its
// eight bytes taken separately.
template <typename Table>
constexpr TByteTables MakeByteTables(const Table& table) {
    TByteTables tables{};
    for (unsigned k = 0; k < 8; k++) {
        for (unsigned v = 0; v < 256; v++)
            tables[k][v] = Permute(uint64_t{v} << (56 - 8 * k), 64, table);
    }
    return tables;
}

constexpr TByteTables kInitialPermutation = MakeByteTables(kIP);
constexpr TByteTables kFinalPermutation = MakeByteTables(InverseOf(kIP));

// OR combines the lookups because each output bit comes from exactly one input byte.
uint64_t PermuteBlock(const TByteTables& tables, uint64_t block) {
    uint64_t out = 0;
    for (unsigned k = 0; k < 8; k++)
        out |= tables[k][(block >> (56 - 8 * k)) & 0xFF];
    return out;
}

// S-box j followed by P, for each 6-bit group j of the expanded half: row from the outer two
// bits, column from the inner four, the S-box output placed at nibble j before P.
using TSPTables = std::array<std::array<uint32_t, 64>, 8>;

constexpr TSPTables MakeSPTables() {
    TSPTables tables{};
    for (unsigned j = 0; j < 8; j++) {
        for (unsigned x = 0; x < 64; x++) {
            // Example: x = 33 (binary 100001) gives row (2 & 2) | 1 = 3 and column 16 & 15 = 0.
            const unsigned row = ((x >> 4) & 2) | (x & 1);
            const unsigned column = (x >> 1) & 15;
            // S-box j fills nibble j counted from the top of the 32-bit word, the nibble P then
            // reads as its input bits 4j + 1 to 4j + 4.
            const uint64_t nibble = uint64_t{kS[j][row][column]} << (28 - 4 * j);
            tables[j][x] = static_cast<uint32_t>(Permute(nibble, 32, kP));
        }
    }
    return tables;
}

constexpr TSPTables kSP = MakeSPTables();

// The cipher function f(R, K). The expansion E takes, for group j, bits 4j to 4j + 5 of R with
// bit 0 standing for bit 32: the groups are six-bit windows of R rotated right by one.
uint32_t Feistel(uint32_t r, uint64_t subkey) {
    // Rotating right by one puts bit 32 of R on top, and doubling the word lets the last group,
    // which wraps around to bit 1, be read with a plain shift: group 7 is R bits 28 to 32 followed
    // by bit 1.
    const uint32_t rotated = Rotr32(r, 1);
    const uint64_t doubled = (uint64_t{rotated} << 32) | rotated;
    uint32_t out = 0;
    for (unsigned j = 0; j < 8; j++) {
        const unsigned group =
            static_cast<unsigned>(((doubled >> (58 - 4 * j)) ^ (subkey >> (42 - 6 * j))) & 0x3F);
        // OR is enough because P is a permutation, so the eight tables set disjoint bits.
        out |= kSP[j][group];
    }
    return out;
}

// Six bytes, most significant first, fill the low 48 bits.
uint64_t LoadSubkey(const uint8_t* bytes) {
    uint64_t k = 0;
    for (unsigned i = 0; i < 6; i++)
        k = (k << 8) | bytes[i];
    return k;
}

void StoreSubkey(uint8_t* bytes, uint64_t k) {
    for (unsigned i = 0; i < 6; i++)
        bytes[i] = static_cast<uint8_t>(k >> (40 - 8 * i));
}

// The mask drops the bits shifted above bit 28; n is 1 or 2 here.
uint32_t Rotl28(uint32_t half, unsigned n) {
    return ((half << n) | (half >> (28 - n))) & 0x0FFFFFFF;
}

// Subkeys 1 to 16 of FIPS 46-3; decryption uses them in reverse order.
void MakeSchedule(uint8_t (*schedule)[6], const uint8_t* key, bool decrypt) {
    const uint64_t cd = Permute(LoadBE64(key), 64, kPC1);
    // C is the top 28 bits of the 56-bit PC-1 result and D the low 28.
    uint32_t c = static_cast<uint32_t>(cd >> 28);
    uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
    for (unsigned i = 0; i < 16; i++) {
        c = Rotl28(c, kShifts[i]);
        d = Rotl28(d, kShifts[i]);
        const uint64_t subkey = Permute((uint64_t{c} << 28) | d, 56, kPC2);
        // For decryption subkey i is stored in slot 15 - i, so RunSchedule always reads slots 0 to
        // 15 in order, whatever the direction.
        StoreSubkey(schedule[decrypt ? 15 - i : i], subkey);
    }
}

void RunSchedule(const uint8_t (*schedule)[6], uint8_t* block) {
    // The block loads big-endian, so FIPS bit 1 is the top bit of the first byte.
    const uint64_t permuted = PermuteBlock(kInitialPermutation, LoadBE64(block));
    uint32_t l = static_cast<uint32_t>(permuted >> 32);
    uint32_t r = static_cast<uint32_t>(permuted);
    for (unsigned i = 0; i < 16; i++) {
        // The Feistel step: L takes the old R, and R takes the old L XOR f(R, K).
        const uint32_t next = l ^ Feistel(r, LoadSubkey(schedule[i]));
        l = r;
        r = next;
    }
    // The halves leave the last round swapped: the pre-output is R16 L16.
    StoreBE64(block, PermuteBlock(kFinalPermutation, (uint64_t{r} << 32) | l));
}

}  // namespace

int des_Init(TDESContext* Context, const void* Key, uint32_t LenKey, uint32_t Direction) {
    if (Context == nullptr || Key == nullptr)
        return 3;
    // The wipe comes before the length check, so a failed call leaves Initialised at 0 and no
    // earlier subkeys.
    explicit_bzero(Context, sizeof(*Context));
    if (LenKey != 8 && LenKey != 16 && LenKey != 24)
        return 2;
    const auto* key = static_cast<const uint8_t*>(Key);
    const bool decrypt = Direction == 0;
    if (LenKey == 8) {
        MakeSchedule(Context->Schedule[0], key, decrypt);
        Context->Count = 1;
    } else {
        const uint8_t* k1 = key;
        const uint8_t* k2 = key + 8;
        // A 16-byte key reuses its first 8 bytes as K3.
        const uint8_t* k3 = LenKey == 24 ? key + 16 : key;
        // When decrypting, the outer keys swap places and each schedule's direction flips; the
        // middle schedule always takes the direction opposite to the outer two.
        MakeSchedule(Context->Schedule[0], decrypt ? k3 : k1, decrypt);
        MakeSchedule(Context->Schedule[1], k2, !decrypt);
        MakeSchedule(Context->Schedule[2], decrypt ? k1 : k3, decrypt);
        Context->Count = 3;
    }
    Context->Initialised = 1;
    return 0;
}

int des_Crypt(const TDESContext* Context, const uint8_t* Input, uint8_t* Output) {
    if (Context == nullptr || Input == nullptr || Output == nullptr)
        return 3;
    if (Context->Initialised == 0)
        return 2;
    // memmove rather than memcpy, so blocks that partly overlap still copy correctly.
    if (Input != Output)
        std::memmove(Output, Input, ZELTO_DES_BLOCK_SIZE);
    // Count is 1 or 3, as set by des_Init; each schedule works on the output of the one before.
    for (unsigned i = 0; i < Context->Count; i++)
        RunSchedule(Context->Schedule[i], Output);
    return 0;
}
