// The capture's settings as the window's controls hold them: the group "Captura" of the program's
// configuration, brought inside what each control accepts.
#pragma once

#include <cstdint>
#include <string>

class TZeltoAppConfig;

class TCapturaConfig {
  public:
    // What a control accepts; values outside are brought to the nearest end, as the control does.
    struct Range {
        int32_t Min;
        int32_t Max;
        bool Contains(int64_t Value) const { return Value >= Min && Value <= Max; }
        int32_t Clamp(int64_t Value) const {
            return static_cast<int32_t>(Value < Min ? Min : Value > Max ? Max : Value);
        }
    };
    static constexpr Range RangeModelo{0, 2};
    static constexpr Range RangeTempo{30, 5000};
    static constexpr Range RangeQtdLeituras{30, INT32_MAX};
    static constexpr Range RangeTensaoMaxima{0, 5000};

    // Every setting from Config, or its registered default where Config is null or lacks it. A model
    // outside the list is the first model.
    void Load(TZeltoAppConfig* Config);

    std::string PortaSerial;
    std::string ArquivoOutput;
    int32_t KavixModelo = 0;
    int32_t TempoAtualiza = 0;
    int32_t QtdLeituras = 0;
    int32_t LerDigital1 = 0;
    int32_t TempoAtualizaDigital1 = 0;
    int32_t LerTensao = 0;
    int32_t TensaoMaxima = 0;
};
