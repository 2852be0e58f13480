// The command record the PC sends the sensor device: 7 bytes, raw (no packet framing), multi-byte
// fields little-endian. Bytes 1 to 6 carry the settings of the capture being started; a stop sends
// the same bytes with another command code.
#pragma once

#include <cstdint>

class TCapturaComando {
  public:
    static constexpr int Size = 7;
    static constexpr uint8_t Iniciar = 0;
    static constexpr uint8_t Parar = 255;

    void Clear() { *this = TCapturaComando{}; }

    // The bytes as they go on the line.
    void Encode(uint8_t* Bytes) const {
        Bytes[0] = Comando;
        Bytes[1] = static_cast<uint8_t>(TempoAtualiza);
        Bytes[2] = static_cast<uint8_t>(TempoAtualiza >> 8);
        Bytes[3] = LerDigital1;
        Bytes[4] = static_cast<uint8_t>(TempoAtualizaDigital1);
        Bytes[5] = static_cast<uint8_t>(TempoAtualizaDigital1 >> 8);
        Bytes[6] = LerTensao;
    }

    uint8_t Comando = 0;
    uint16_t TempoAtualiza = 0;  // reading period, ms
    uint8_t LerDigital1 = 0;
    uint16_t TempoAtualizaDigital1 = 0;  // digital input period, ms
    uint8_t LerTensao = 0;
};
