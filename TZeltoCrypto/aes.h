// AES block cipher, FIPS-197: 16-byte blocks, 128-, 192- and 256-bit keys (10, 12 or 14 rounds).
// The direction is fixed when the context is initialised.
#pragma once

#include <cstdint>

constexpr uint32_t ZELTO_AES_BLOCK_SIZE = 16;

struct TAESContext {
    uint8_t Initialised;
    uint8_t Direction;  // 1 cipher, 0 inverse cipher
    uint8_t LenKey;     // 16, 24 or 32
    // Encryption: the key schedule of FIPS-197 section 5.2. Decryption: the same round keys in
    // reverse order, the inner ones passed through InvMixColumns (section 5.3.5), so that both
    // directions run the same table-driven round.
    uint32_t RoundKey[60];
    uint8_t LastRound;  // 4 x rounds: 40, 48 or 56
};

// 0 when ready; 3 for a missing context or key or a length of 0 (context untouched); 1 for a
// length other than 16, 24 or 32 (context wiped, not initialised).
int aes_Init(TAESContext* Context, const void* Key, uint32_t LenKey, uint32_t Direction);
// Transforms one block in the context's direction; Input and Output may be the same block.
// 3 when the context is missing or not initialised or a block is missing.
int aes_Crypt(const TAESContext* Context, const uint8_t* Input, uint8_t* Output);
