/*
 * Computes CRC-32 in one slicing pass, inverting the register before and after; a null input
 * returns 0.
 */
#include "crc32.h"

#include "crc_slicing.h"

uint32_t crc32_Compute(const void* Input, uint32_t LenInput) {
    if (Input == nullptr)
        return 0;
    using Slicing = TCrcSlicing<uint32_t, 0xEDB88320u>;
    return Slicing::Update(0xFFFFFFFFu, static_cast<const uint8_t*>(Input), LenInput) ^ 0xFFFFFFFFu;
}
