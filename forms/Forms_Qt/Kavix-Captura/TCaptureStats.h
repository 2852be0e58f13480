// The statistics of one capture, kept reading by reading in constant time and memory: count,
// extremes, mean and deviation of the current and, when it is read, of the voltage; the charge
// (current integrated over the CSV file's milliseconds column by the trapezoidal rule) and, with the
// voltage, the energy. Shown as one line of text and written as one JSON object.
//
// Rounding of what is shown and written: minimum and maximum are whole mA and mV as the readings are,
// mean and deviation have three decimals, charge (mAh) and energy (mWh) six; always a decimal point,
// whatever the locale.
#pragma once

#include <cstdint>
#include <string>

#include "TRunningStats.h"

class TCaptureStats {
  public:
    // Empty, for a capture that reads the voltage when LerTensao is set.
    void Clear(bool LerTensao);
    // One reading: its milliseconds column, its current (mA) and voltage (mV, left out unless the
    // capture reads the voltage).
    void Add(int32_t Milissegundos, int32_t Corrente, uint32_t Tensao);

    uint64_t Readings() const { return corrente.Count(); }
    // From the first reading to the last, by the milliseconds column.
    uint64_t DurationMs() const { return durationMs; }
    bool LerTensao() const { return lerTensao; }
    const TRunningStats& Corrente() const { return corrente; }
    const TRunningStats& Tensao() const { return tensao; }
    double ChargeMAh() const;
    // 0 when the voltage is not read.
    double EnergyMWh() const;

    // {"readings":n,"duration_ms":t,"current_mA":{"min":..,"max":..,"mean":..,"std":..},
    //  "voltage_mV":{...},"charge_mAh":..,"energy_mWh":..}; voltage_mV and energy_mWh are null when
    // the voltage is not read, and each figure of a channel without readings is null.
    std::string Json() const;
    // The same figures in one line, for the headless summary and the capture window.
    std::string Text() const;
    // The means and the charge alone, for a summary that must stay short.
    std::string ShortText() const;

  private:
    bool lerTensao = false;
    TRunningStats corrente;
    TRunningStats tensao;
    uint64_t durationMs = 0;
    int32_t lastMs = 0;
    int32_t lastCorrente = 0;
    int64_t lastPotencia = 0;
    // The trapezoid sums, doubled (the halving is left to the end): mA·ms and mA·mV·ms. Whole
    // numbers, so a capture of any length sums without rounding; the energy's can pass 64 bits in
    // about a year at full scale.
    int64_t cargaSoma2 = 0;
    __int128 energiaSoma2 = 0;
};
