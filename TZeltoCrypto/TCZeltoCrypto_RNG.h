// Deterministic random bit generator: CTR_DRBG of NIST SP 800-90A (section 10.2.1) on AES-128, with
// the block-cipher derivation function and without prediction resistance.
//
// The record belongs to the caller and the generator allocates nothing. It keeps a pointer to the
// entropy block instead of a copy: every reseed reads the block again, so the caller keeps it alive
// and unchanged for the generator's whole life. There is no lock; callers that share a generator
// serialise on a lock of their own.
//
//     static uint8_t entropy[64] = {...};
//     CZeltoRNG rng;
//     CZeltoRNG_Init(&rng, entropy, sizeof(entropy), nullptr, nullptr);
//     CZeltoRNG_Random(&rng, buffer, len, 0);
#pragma once

#include <cstdint>

#include "aes.h"

constexpr uint32_t ZELTO_RNG_KEY_LEN = 16;
constexpr uint32_t ZELTO_RNG_BLOCK_LEN = 16;
constexpr uint32_t ZELTO_RNG_SEED_LEN = ZELTO_RNG_KEY_LEN + ZELTO_RNG_BLOCK_LEN;
// Entropy plus additional input of one seeding.
constexpr uint32_t ZELTO_RNG_MAX_SEED_INPUT = 384;
constexpr uint32_t ZELTO_RNG_MIN_ENTROPY = 64;
constexpr uint32_t ZELTO_RNG_MAX_ADDITIONAL = 256;
// Bytes of one internal generate call; CZeltoRNG_Random serves larger requests in such chunks.
constexpr uint32_t ZELTO_RNG_MAX_REQUEST = 1024;
// The generator reseeds (from the same entropy block) once the counter exceeds this.
constexpr uint32_t ZELTO_RNG_RESEED_INTERVAL = 2000000;

struct CZeltoRNG;

// Called with flag 1 when the generator is instantiated and with flag 0 before each update of
// its key; a zero answer makes that step fail.
using TZeltoRNG_UpdateCounter = uint8_t (*)(CZeltoRNG* Generator, void* Param, uint8_t Flag);

struct CZeltoRNG {
    uint8_t Ready;
    TAESContext AES;  // the current Key, expanded for encryption
    uint8_t V[ZELTO_RNG_BLOCK_LEN];
    uint16_t LenEntropyInput;
    const uint8_t* EntropyInput;  // not owned
    void* SetUpdateCounterParam;
    TZeltoRNG_UpdateCounter SetUpdateCounter;
    // Generate calls since the last (re)seed, plus one.
    uint32_t ReseedCounter;
};

// Instantiates from the entropy block (at least 64 and at most 384 bytes). A null or empty block,
// or one over 384 bytes, only clears Ready; otherwise the record is rebuilt. Returns Ready.
int CZeltoRNG_Init(CZeltoRNG* Generator, const void* EntropyInput, uint16_t LenEntropyInput,
                   TZeltoRNG_UpdateCounter SetUpdateCounter, void* SetUpdateCounterParam);
// Fills the buffer; each chunk of up to 1024 bytes is generated twice and keeps the second
// output. With RemoveZeros every zero byte is replaced by a non-zero one. A failure may leave the
// buffer partly written.
int CZeltoRNG_Random(CZeltoRNG* Generator, void* BuffReturn, uint32_t LenBuffreturn, uint8_t RemoveZeros);
