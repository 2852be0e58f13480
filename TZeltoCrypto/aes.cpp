#include "aes.h"

#include <array>
#include <cstring>

#include "crypto_bytes.h"

namespace {

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x + 1 (FIPS-197 section 4.2).
constexpr uint8_t XTime(uint8_t b) {
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0));
}

constexpr uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b >>= 1, a = XTime(a)) {
        if (b & 1)
            product ^= a;
    }
    return product;
}

// The multiplicative inverse as b^254; 0 maps to 0.
constexpr uint8_t Inverse(uint8_t b) {
    uint8_t result = 1;
    uint8_t power = b;
    for (unsigned e = 254; e != 0; e >>= 1, power = Mul(power, power)) {
        if (e & 1)
            result = Mul(result, power);
    }
    return b == 0 ? 0 : result;
}

constexpr uint8_t Rotl8(uint8_t b, unsigned n) {
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

// S-box: the inverse followed by the affine transformation of FIPS-197 section 5.1.1.
constexpr std::array<uint8_t, 256> MakeSBox() {
    std::array<uint8_t, 256> box{};
    for (unsigned x = 0; x < 256; x++) {
        const uint8_t b = Inverse(static_cast<uint8_t>(x));
        box[x] = b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63;
    }
    return box;
}

constexpr std::array<uint8_t, 256> kSBox = MakeSBox();

constexpr std::array<uint8_t, 256> MakeInvSBox() {
    std::array<uint8_t, 256> box{};
    for (unsigned x = 0; x < 256; x++)
        box[kSBox[x]] = static_cast<uint8_t>(x);
    return box;
}

constexpr std::array<uint8_t, 256> kInvSBox = MakeInvSBox();

constexpr uint32_t Column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
    return (uint32_t{r0} << 24) | (uint32_t{r1} << 16) | (uint32_t{r2} << 8) | r3;
}

// Round tables: entry x of table 0 is the column that SubBytes and MixColumns make of a byte x in
// row 0; tables 1 to 3 are the same column rotated for rows 1 to 3. Columns are big-endian words,
// row 0 in the top byte.
using TRoundTables = std::array<std::array<uint32_t, 256>, 4>;

template <typename Entry>
constexpr TRoundTables MakeRoundTables(Entry entry) {
    TRoundTables tables{};
    for (unsigned x = 0; x < 256; x++) {
        const uint32_t column = entry(static_cast<uint8_t>(x));
        for (unsigned row = 0; row < 4; row++)
            tables[row][x] = Rotr32(column, 8 * row);
    }
    return tables;
}

// MixColumns multiplies by {02}, {01}, {01}, {03}; InvMixColumns by {0e}, {09}, {0d}, {0b}.
constexpr TRoundTables kEncrypt = MakeRoundTables([](uint8_t x) {
    const uint8_t s = kSBox[x];
    return Column(Mul(s, 2), s, s, Mul(s, 3));
});
constexpr TRoundTables kDecrypt = MakeRoundTables([](uint8_t x) {
    const uint8_t s = kInvSBox[x];
    return Column(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
});

uint8_t Byte(uint32_t word, unsigned row) {
    return static_cast<uint8_t>(word >> (24 - 8 * row));
}

uint32_t SubWord(uint32_t w) {
    return Column(kSBox[Byte(w, 0)], kSBox[Byte(w, 1)], kSBox[Byte(w, 2)], kSBox[Byte(w, 3)]);
}

// InvMixColumns of one column: the decryption table of the byte's S-box image undoes the S-box.
uint32_t InvMixColumn(uint32_t w) {
    uint32_t mixed = 0;
    for (unsigned row = 0; row < 4; row++)
        mixed ^= kDecrypt[row][kSBox[Byte(w, row)]];
    return mixed;
}

// FIPS-197 section 5.2.
void ExpandKey(uint32_t* w, const uint8_t* key, unsigned nk, unsigned total) {
    for (unsigned i = 0; i < nk; i++)
        w[i] = LoadBE32(key + 4 * i);
    uint8_t rcon = 1;
    for (unsigned i = nk; i < total; i++) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = SubWord(Rotl32(temp, 8)) ^ (uint32_t{rcon} << 24);
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
}

// The equivalent inverse cipher's schedule (FIPS-197 section 5.3.5), round keys reversed.
void InvertKey(uint32_t* w, unsigned rounds) {
    for (unsigned i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (unsigned k = 0; k < 4; k++) {
            const uint32_t t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
    }
    for (unsigned i = 4; i < 4 * rounds; i++)
        w[i] = InvMixColumn(w[i]);
}

// ShiftRows moves row r of column c to column c - r (cipher) or c + r (inverse cipher): Step is
// 1 or 3 so that (c + Step * r) mod 4 picks the source column.
template <unsigned Step>
uint32_t RoundColumn(const TRoundTables& t, const uint32_t* s, unsigned c) {
    return t[0][Byte(s[c], 0)] ^ t[1][Byte(s[(c + Step) & 3], 1)] ^ t[2][Byte(s[(c + 2 * Step) & 3], 2)] ^
           t[3][Byte(s[(c + 3 * Step) & 3], 3)];
}

template <unsigned Step>
uint32_t LastColumn(const std::array<uint8_t, 256>& box, const uint32_t* s, unsigned c) {
    return Column(box[Byte(s[c], 0)], box[Byte(s[(c + Step) & 3], 1)], box[Byte(s[(c + 2 * Step) & 3], 2)],
                  box[Byte(s[(c + 3 * Step) & 3], 3)]);
}

template <unsigned Step>
void Transform(const TRoundTables& tables, const std::array<uint8_t, 256>& box, const TAESContext& context,
               const uint8_t* input, uint8_t* output) {
    const uint32_t* rk = context.RoundKey;
    uint32_t s[4];
    for (unsigned c = 0; c < 4; c++)
        s[c] = LoadBE32(input + 4 * c) ^ rk[c];
    for (unsigned round = 4; round < context.LastRound; round += 4) {
        uint32_t t[4];
        for (unsigned c = 0; c < 4; c++)
            t[c] = RoundColumn<Step>(tables, s, c) ^ rk[round + c];
        std::memcpy(s, t, sizeof(s));
    }
    for (unsigned c = 0; c < 4; c++)
        StoreBE32(output + 4 * c, LastColumn<Step>(box, s, c) ^ rk[context.LastRound + c]);
}

}  // namespace

int aes_Init(TAESContext* Context, const void* Key, uint32_t LenKey, uint32_t Direction) {
    if (Context == nullptr || Key == nullptr || LenKey == 0)
        return 3;
    explicit_bzero(Context, sizeof(*Context));
    if (LenKey != 16 && LenKey != 24 && LenKey != 32)
        return 1;
    const unsigned nk = LenKey / 4;
    const unsigned rounds = nk + 6;
    ExpandKey(Context->RoundKey, static_cast<const uint8_t*>(Key), nk, 4 * (rounds + 1));
    Context->Direction = Direction != 0 ? 1 : 0;
    if (Context->Direction == 0)
        InvertKey(Context->RoundKey, rounds);
    Context->LenKey = static_cast<uint8_t>(LenKey);
    Context->LastRound = static_cast<uint8_t>(4 * rounds);
    Context->Initialised = 1;
    return 0;
}

int aes_Crypt(const TAESContext* Context, const uint8_t* Input, uint8_t* Output) {
    if (Context == nullptr || Context->Initialised == 0 || Input == nullptr || Output == nullptr)
        return 3;
    if (Context->Direction != 0) {
        Transform<1>(kEncrypt, kSBox, *Context, Input, Output);
    } else {
        Transform<3>(kDecrypt, kInvSBox, *Context, Input, Output);
    }
    return 0;
}
