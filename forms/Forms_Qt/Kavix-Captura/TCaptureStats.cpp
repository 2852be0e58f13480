/*
 * Turns one capture's readings into running figures and text. Add updates a running statistic per
 * channel and sums doubled trapezoids of current and power between consecutive lines. ChargeMAh
 * and EnergyMWh halve and scale those sums on demand. Text, ShortText and Json render the results
 * with fixed decimals through std::to_chars.
 */
#include "TCaptureStats.h"

#include <charconv>

#include "TZeltoJSON.h"

namespace {

constexpr int kMeanDecimals = 3;
constexpr int kTotalDecimals = 6;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMicroPerMilli = 1000.0;

// A decimal point whatever locale the window toolkit has set. The figures are bounded far below
// what the buffer holds (the energy's sum by 2^127 µW·ms, some 30 digits).
std::string Fixed(double Value, int Decimals) {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof(text), Value, std::chars_format::fixed, Decimals);
    // A conversion that does not fit the buffer yields "0" rather than partial text.
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

// A number as it stands, or null when there is none.
void AddNumber(TZeltoJSON& Json, const char* Name, const std::string* Number) {
    if (Number != nullptr)
        Json.Add(Name, Number->c_str(), "", 1, nullptr);
    else
        Json.Add(Name, static_cast<const char*>(nullptr));
}

// A channel's figures as a JSON object; each null while the channel has no readings.
void AddChannel(TZeltoJSON& Json, const char* Name, const TRunningStats& Stats) {
    TZeltoJSON channel;
    const bool any = Stats.Count() != 0;
    // Built even for an empty channel; the loop below writes null in their place when there are no
    // readings.
    const std::string figures[] = {std::to_string(Stats.Min()), std::to_string(Stats.Max()),
                                   Fixed(Stats.Mean(), kMeanDecimals),
                                   Fixed(Stats.Deviation(), kMeanDecimals)};
    const char* names[] = {"min", "max", "mean", "std"};
    for (size_t i = 0; i < std::size(names); i++)
        AddNumber(channel, names[i], any ? &figures[i] : nullptr);
    Json.Add(Name, &channel, 0);
}

std::string ChannelText(const char* Name, const TRunningStats& Stats, const char* Unit) {
    std::string text = std::string(Name) + ": ";
    if (Stats.Count() == 0)
        return text + "sem leituras";
    return text + "mín '" + std::to_string(Stats.Min()) + "' máx '" + std::to_string(Stats.Max()) +
           "' média '" + Fixed(Stats.Mean(), kMeanDecimals) + "' desvio '" +
           Fixed(Stats.Deviation(), kMeanDecimals) + "' " + Unit;
}

}  // namespace

void TCaptureStats::Clear(bool LerTensao) {
    *this = TCaptureStats();
    lerTensao = LerTensao;
}

void TCaptureStats::Add(int32_t Milissegundos, int32_t Corrente, uint32_t Tensao) {
    // Power in mA·mV, that is µW. It stays 0 when the voltage is not read, so the energy sum stays
    // 0 too.
    const int64_t potencia = lerTensao ? static_cast<int64_t>(Corrente) * Tensao : 0;
    // The first reading has no interval before it; it only sets the last-reading fields below.
    if (corrente.Count() != 0) {
        // The column counts milliseconds in 32 bits; the distance between two lines is taken modulo
        // 2^32, so a capture longer than the column's range still integrates every interval.
        const uint32_t dt = static_cast<uint32_t>(Milissegundos) - static_cast<uint32_t>(lastMs);
        durationMs += dt;
        // Example: 100 mA then 300 mA, 10 ms apart, adds (100+300)·10 = 4000, which is twice the
        // trapezoid's 2000 mA·ms.
        cargaSoma2 += (static_cast<int64_t>(lastCorrente) + Corrente) * dt;
        // The widening to 128 bits happens before the multiplication by dt, so the product cannot
        // overflow 64 bits.
        energiaSoma2 += static_cast<__int128>(lastPotencia + potencia) * dt;
    }
    corrente.Add(Corrente);
    if (lerTensao)
        tensao.Add(Tensao);
    lastMs = Milissegundos;
    lastCorrente = Corrente;
    lastPotencia = potencia;
}

double TCaptureStats::ChargeMAh() const {
    // Halves the doubled sum, then converts mA·ms to mAh; 4000 gives 2000 / 3600000 ≈ 0.000556
    // mAh.
    return static_cast<double>(cargaSoma2) / 2 / kMsPerHour;
}

double TCaptureStats::EnergyMWh() const {
    // Halved, then µW·ms divided by 1000 gives mW·ms, and by 3600000 gives mWh.
    return static_cast<double>(energiaSoma2) / 2 / kMicroPerMilli / kMsPerHour;
}

std::string TCaptureStats::Json() const {
    TZeltoJSON json;
    const std::string readings = std::to_string(Readings());
    const std::string duration = std::to_string(durationMs);
    const std::string charge = Fixed(ChargeMAh(), kTotalDecimals);
    const std::string energy = Fixed(EnergyMWh(), kTotalDecimals);
    AddNumber(json, "readings", &readings);
    AddNumber(json, "duration_ms", &duration);
    AddChannel(json, "current_mA", corrente);
    if (lerTensao)
        AddChannel(json, "voltage_mV", tensao);
    else
        AddNumber(json, "voltage_mV", nullptr);
    AddNumber(json, "charge_mAh", &charge);
    AddNumber(json, "energy_mWh", lerTensao ? &energy : nullptr);
    // An encoding failure returns an empty string instead of partial JSON.
    if (json.EncodeJSON() == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(json.BuffJSONPlain.FileData),
                       json.BuffJSONPlain.LenFileData);
}

std::string TCaptureStats::Text() const {
    std::string text = "ESTATÍSTICAS - " + ChannelText("Corrente", corrente, "mA") + " - ";
    text += lerTensao ? ChannelText("Tensão", tensao, "mV") : "Tensão: não lida";
    text += " - Carga '" + Fixed(ChargeMAh(), kTotalDecimals) + "' mAh";
    if (lerTensao)
        text += " - Energia '" + Fixed(EnergyMWh(), kTotalDecimals) + "' mWh";
    return text + " - Duração '" + std::to_string(durationMs) + "' ms";
}

std::string TCaptureStats::ShortText() const {
    std::string text = "Corrente média '" + Fixed(corrente.Mean(), kMeanDecimals) + "' mA";
    if (lerTensao)
        text += " - Tensão média '" + Fixed(tensao.Mean(), kMeanDecimals) + "' mV";
    return text + " - Carga '" + Fixed(ChargeMAh(), kTotalDecimals) + "' mAh";
}
