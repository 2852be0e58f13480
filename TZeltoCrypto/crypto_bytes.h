// Word loads, stores and rotations of the cipher and hash modules, independent of the host's byte order.
#pragma once

#include <cstdint>

// Most significant byte first: the bytes 01 02 03 04 load as 0x01020304.
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t LoadBE64(const uint8_t* p) {
    // The first four bytes form the upper half of the result.
    return (uint64_t{LoadBE32(p)} << 32) | LoadBE32(p + 4);
}

inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The inverse of LoadBE32: the top byte goes to p[0].
inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
    StoreBE32(p, static_cast<uint32_t>(v >> 32));
    StoreBE32(p + 4, static_cast<uint32_t>(v));
}

// Least significant byte first, the mirror of StoreBE32.
inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void StoreLE64(uint8_t* p, uint64_t v) {
    // The low word goes to the lower addresses, as little-endian order requires.
    StoreLE32(p, static_cast<uint32_t>(v));
    StoreLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

constexpr uint32_t Rotl32(uint32_t v, unsigned n) {
    // When n is 0, the & 31 turns a shift by 32, which is undefined for a 32-bit value, into a
    // shift by 0, so v comes back unchanged; n must stay below 32.
    return (v << n) | (v >> ((32 - n) & 31));
}

constexpr uint32_t Rotr32(uint32_t v, unsigned n) {
    return (v >> n) | (v << ((32 - n) & 31));
}

constexpr uint64_t Rotr64(uint64_t v, unsigned n) {
    // The same masking with 63, for 64-bit words.
    return (v >> n) | (v << ((64 - n) & 63));
}

// Overloads by word size, for code written once over 32- and 64-bit words.
inline void StoreBE(uint8_t* p, uint32_t v) {
    StoreBE32(p, v);
}
inline void StoreBE(uint8_t* p, uint64_t v) {
    StoreBE64(p, v);
}
