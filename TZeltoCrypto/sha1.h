// SHA-1, FIPS 180-4. The functions return 1 on success and 0 on failure; Update fails for a
// missing context, missing bytes or a length of 0.
#pragma once

#include <cstdint>

#include "hash_blocks.h"

constexpr uint32_t ZELTO_SHA1_DIGEST_SIZE = 20;

struct TSHA1Context {
    uint32_t State[5];
    THashBlocks<64> Blocks;
};

int CZeltoSHA1_Init(TSHA1Context* Context);
int CZeltoSHA1_Update(TSHA1Context* Context, const void* Input, uint32_t LenInput);
// Writes the 20-byte digest and wipes the context.
int CZeltoSHA1_Final(TSHA1Context* Context, uint8_t* Digest);
