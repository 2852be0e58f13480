// CRC-32 of ISO-HDLC, zlib and Ethernet: polynomial 0x04C11DB7 processed reflected (0xEDB88320),
// initial value and final XOR 0xFFFFFFFF. The check value of "123456789" is 0xCBF43926; callers
// store it most significant byte first.
#pragma once

#include <cstdint>

uint32_t crc32_Compute(const void* Input, uint32_t LenInput);
