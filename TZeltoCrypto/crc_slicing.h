// Reflected CRCs of up to 32 bits by slicing: sixteen lookup tables, computed at compile time from
// the polynomial, take sixteen input bytes per step instead of one. Table 0 is the classic
// byte-at-a-time table; table k holds the CRC of a byte followed by k zero bytes.
#pragma once

#include <array>
#include <cstdint>

template <typename Crc, Crc ReflectedPoly>
class TCrcSlicing {
  public:
    static constexpr int kSlices = 16;

    // Continues Crc (the register as it stands, before any final XOR) over Len bytes.
    static Crc Update(Crc Value, const uint8_t* Bytes, uint32_t Len) {
        uint32_t crc = Value;
        for (; Len >= kSlices; Len -= kSlices, Bytes += kSlices) {
            // The register lies over the first bytes of the step; the other words only look up.
            const uint32_t w0 = Load32(Bytes) ^ crc;
            crc = Word(w0, kSlices - 4) ^ Word(Load32(Bytes + 4), kSlices - 8) ^
                  Word(Load32(Bytes + 8), kSlices - 12) ^ Word(Load32(Bytes + 12), 0);
        }
        for (; Len > 0; Len--, Bytes++)
            crc = kTables[0][(crc ^ *Bytes) & 0xFF] ^ (crc >> 8);
        return static_cast<Crc>(crc);
    }

  private:
    using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

    static constexpr Tables MakeTables() {
        Tables t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? static_cast<uint32_t>(ReflectedPoly) ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (int k = 1; k < kSlices; k++) {
            for (uint32_t n = 0; n < 256; n++)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
        return t;
    }

    // Little-endian, whatever the machine's order; compilers make this one load.
    static uint32_t Load32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    // The four bytes of W, which stand Below bytes before the end of the step.
    static uint32_t Word(uint32_t W, int Below) {
        return kTables[Below + 3][W & 0xFF] ^ kTables[Below + 2][(W >> 8) & 0xFF] ^
               kTables[Below + 1][(W >> 16) & 0xFF] ^ kTables[Below][W >> 24];
    }

    static constexpr Tables kTables = MakeTables();
};
