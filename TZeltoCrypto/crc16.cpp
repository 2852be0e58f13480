#include "crc16.h"

#include <bit>

uint16_t crc16_Compute(const void* Input, uint32_t LenInput) {
    if (Input == nullptr)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(Input);
    uint16_t crc = 0;
    // Eight reflected shifts of one byte folded into one step: the parity of the byte decides the
    // top bits, the byte itself shifted by 6 and 7 the rest. No 256-entry table is needed.
    for (uint32_t i = 0; i < LenInput; i++) {
        const uint16_t w = (bytes[i] ^ crc) & 0xFF;
        crc = static_cast<uint16_t>(crc >> 8);
        if (std::popcount(w) & 1)
            crc ^= 0xC001;
        crc = static_cast<uint16_t>(crc ^ (w << 6) ^ (w << 7));
    }
    return crc;
}
