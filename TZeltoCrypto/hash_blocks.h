// Message buffering and final padding shared by the Merkle-Damgard hashes (MD5, SHA-1, SHA-2).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto_bytes.h"

// How the final block carries the message length: MD5 writes 64 bits little-endian, SHA-1 and
// SHA-224/256 64 bits big-endian, SHA-384/512 128 bits big-endian.
enum class THashLength { LittleEndian64, BigEndian64, BigEndian128 };

// Whole blocks go to the compression function as soon as they are complete, straight from the
// caller's bytes when nothing is pending; only a partial block is kept in the context.
template <size_t BlockSize>
struct THashBlocks {
    uint64_t LenMessage;
    uint32_t LenPending;
    uint8_t Pending[BlockSize];

    void Reset() {
        LenMessage = 0;
        LenPending = 0;
    }

    template <typename Compress>
    void Absorb(const uint8_t* data, size_t len, Compress&& compress) {
        LenMessage += len;
        if (LenPending > 0) {
            const size_t take = std::min(BlockSize - LenPending, len);
            std::memcpy(Pending + LenPending, data, take);
            LenPending += static_cast<uint32_t>(take);
            data += take;
            len -= take;
            if (LenPending < BlockSize)
                return;
            compress(Pending);
            LenPending = 0;
        }
        for (; len >= BlockSize; data += BlockSize, len -= BlockSize)
            compress(data);
        if (len > 0)
            std::memcpy(Pending, data, len);
        LenPending = static_cast<uint32_t>(len);
    }

    // The 0x80 marker, zeros up to the length field, the length in bits; one or two more blocks.
    template <typename Compress>
    void Finish(THashLength format, Compress&& compress) {
        const size_t lenField = format == THashLength::BigEndian128 ? 16 : 8;
        Pending[LenPending++] = 0x80;
        if (LenPending > BlockSize - lenField) {
            std::memset(Pending + LenPending, 0, BlockSize - LenPending);
            compress(Pending);
            LenPending = 0;
        }
        std::memset(Pending + LenPending, 0, BlockSize - LenPending);
        uint8_t* field = Pending + BlockSize - 8;
        const uint64_t bits = LenMessage << 3;
        if (format == THashLength::LittleEndian64) {
            StoreLE64(field, bits);
        } else {
            StoreBE64(field, bits);
            if (format == THashLength::BigEndian128)
                StoreBE64(field - 8, LenMessage >> 61);
        }
        compress(Pending);
        LenPending = 0;
    }
};

// Update and Final of the SHA family (1 on success, 0 on failure) over a context holding State
// and Blocks; Compress(State, block) is the variant's compression function.
template <typename Context, typename Compress>
int HashUpdate(Context* context, const void* input, uint32_t lenInput, Compress compress) {
    if (context == nullptr || input == nullptr || lenInput == 0)
        return 0;
    context->Blocks.Absorb(static_cast<const uint8_t*>(input), lenInput,
                           [context, compress](const uint8_t* block) { compress(context->State, block); });
    return 1;
}

// The digest is the first lenDigest bytes of the state written as big-endian words; the context
// is wiped afterwards.
template <typename Context, typename Compress>
int HashFinal(Context* context, uint8_t* digest, uint32_t lenDigest, THashLength format, Compress compress) {
    if (context == nullptr || digest == nullptr)
        return 0;
    context->Blocks.Finish(format,
                           [context, compress](const uint8_t* block) { compress(context->State, block); });
    constexpr uint32_t kWord = sizeof(context->State[0]);
    for (uint32_t i = 0; i < lenDigest / kWord; i++)
        StoreBE(digest + kWord * i, context->State[i]);
    explicit_bzero(context, sizeof(*context));
    return 1;
}
