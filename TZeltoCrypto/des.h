// DES, FIPS 46-3 (key parity bits ignored), and triple DES in the EDE form of NIST SP 800-67:
// a 16-byte key gives K1, K2 and K3 = K1; a 24-byte key gives K1, K2, K3.
#pragma once

#include <cstdint>

constexpr uint32_t ZELTO_DES_BLOCK_SIZE = 8;

struct TDESContext {
    uint8_t Initialised;
    uint8_t Count;  // schedules to apply: 1 single DES, 3 triple DES
    // Sixteen 48-bit subkeys each, in the order applied and already reversed where a step
    // decrypts: triple-DES encryption is E(K1) D(K2) E(K3), decryption D(K3) E(K2) D(K1).
    uint8_t Schedule[3][16][6];
};

// 0 when ready; 3 for a missing context or key; 2 for a length other than 8, 16 or 24 (the
// context is then wiped and not initialised).
int des_Init(TDESContext* Context, const void* Key, uint32_t LenKey, uint32_t Direction);
// Copies Input to Output when they differ, then runs the schedules over Output.
// 3 for a missing context or block, 2 when the context is not initialised.
int des_Crypt(const TDESContext* Context, const uint8_t* Input, uint8_t* Output);
