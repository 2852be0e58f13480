// One reading record of the sensor device: the 11-byte payload of a framed packet, multi-byte fields
// little-endian. Bytes 6, 7 and 10 carry nothing the capture uses.
#pragma once

#include <cstdint>

class TCapturaLeitura {
  public:
    static constexpr int Size = 11;

    static TCapturaLeitura Decode(const uint8_t* Bytes) {
        TCapturaLeitura r;
        r.FundoEscala = Little16(Bytes);
        r.AmostraCorrente = Little16(Bytes + 2);
        r.AmostraTensao = Little16(Bytes + 4);
        r.Digital1 = Bytes[8];
        r.Digital2 = Bytes[9];
        return r;
    }

    // Both samples must lie below full scale, whether the voltage is read or not.
    bool IsValid() const { return AmostraCorrente < FundoEscala && AmostraTensao < FundoEscala; }

    uint16_t FundoEscala = 0;
    uint16_t AmostraCorrente = 0;
    uint16_t AmostraTensao = 0;
    uint8_t Digital1 = 0;  // 0 low, anything else high
    uint8_t Digital2 = 0;

  private:
    static uint16_t Little16(const uint8_t* Bytes) { return static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8); }
};
