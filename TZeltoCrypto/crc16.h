// CRC-16/ARC: polynomial 0x8005 processed reflected (0xA001), initial value 0, no final XOR.
// The check value of "123456789" is 0xBB3D; callers store it most significant byte first.
#pragma once

#include <cstdint>

uint16_t crc16_Compute(const void* Input, uint32_t LenInput);
