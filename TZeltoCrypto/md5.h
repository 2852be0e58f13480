// MD5 message digest, RFC 1321. The functions return 0 on success and 3 for a missing context,
// output or (with a non-zero length) input.
#pragma once

#include <cstdint>

#include "hash_blocks.h"

constexpr uint32_t ZELTO_MD5_DIGEST_SIZE = 16;

struct TMD5Context {
    uint32_t State[4];
    THashBlocks<64> Blocks;
};

int md5_Init(TMD5Context* Context);
int md5_Update(TMD5Context* Context, const void* Input, uint32_t LenInput);
// Writes the 16-byte digest and wipes the context.
int md5_Final(TMD5Context* Context, uint8_t* Digest);
