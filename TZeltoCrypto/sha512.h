// SHA-384 and SHA-512, FIPS 180-4. The functions return 1 on success and 0 on failure; Update
// fails for a missing context, missing bytes or a length of 0.
#pragma once

#include <cstdint>

#include "hash_blocks.h"

struct TSHA512Context {
    uint64_t State[8];
    THashBlocks<128> Blocks;
    uint32_t LenDigest;
};

// Is384: 1 selects SHA-384 (48-byte digest), 0 SHA-512 (64 bytes).
int CZeltoSHA512_Init(TSHA512Context* Context, int Is384);
int CZeltoSHA512_Update(TSHA512Context* Context, const void* Input, uint32_t LenInput);
// Writes the 48- or 64-byte digest and wipes the context.
int CZeltoSHA512_Final(TSHA512Context* Context, uint8_t* Digest);
