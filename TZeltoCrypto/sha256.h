// SHA-224 and SHA-256, FIPS 180-4. The functions return 1 on success and 0 on failure; Update
// fails for a missing context, missing bytes or a length of 0.
#pragma once

#include <cstdint>

#include "hash_blocks.h"

struct TSHA256Context {
    uint32_t State[8];
    THashBlocks<64> Blocks;
    uint32_t LenDigest;
};

// Is224: 1 selects SHA-224 (28-byte digest), 0 SHA-256 (32 bytes).
int CZeltoSHA256_Init(TSHA256Context* Context, int Is224);
int CZeltoSHA256_Update(TSHA256Context* Context, const void* Input, uint32_t LenInput);
// Writes the 28- or 32-byte digest and wipes the context.
int CZeltoSHA256_Final(TSHA256Context* Context, uint8_t* Digest);
