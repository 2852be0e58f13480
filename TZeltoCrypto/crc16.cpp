/*
 * Computes CRC-16/ARC in one slicing pass from a register of 0; a null input returns 0.
 */
#include "crc16.h"

#include "crc_slicing.h"

uint16_t crc16_Compute(const void* Input, uint32_t LenInput) {
    if (Input == nullptr)
        return 0;
    using Slicing = TCrcSlicing<uint16_t, 0xA001>;
    return Slicing::Update(0, static_cast<const uint8_t*>(Input), LenInput);
}
