// The capture statistics: known waveforms give the figures worked out by hand, a long capture
// agrees with a two-pass computation over all its values, and the JSON object and the text line
// carry the figures with their keys, units and a decimal point in any locale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "TCaptureRun.h"
#include "TCaptureStats.h"
#include "TestCommaLocale.h"

namespace {

constexpr uint32_t kPeriodMs = 100;

// The samples kavix-sensor-sim sends for reading Seq (from 1) of its square wave at full scale
// 4096: a quarter and three quarters of the scale, 32 readings each, the voltage mirroring the
// current.
uint16_t SquareSample(uint32_t Seq, bool Voltage) {
    const uint16_t top = 4095;
    const uint16_t value = (Seq / 32) % 2 != 0 ? top - top / 4 : top / 4;
    return Voltage ? top - value : value;
}

// Count readings kPeriodMs apart, converted as the capture run converts them (5 A model, 5000 mV
// maximum voltage), with the full scale and samples of Sample.
template <typename Sample>
TCaptureStats Capture(uint32_t Count, bool LerTensao, uint16_t FundoEscala, Sample sample) {
    TCaptureStats stats;
    stats.Clear(LerTensao);
    for (uint32_t seq = 1; seq <= Count; seq++) {
        const int32_t corrente = TCaptureRun::CorrenteMA(5000, FundoEscala, sample(seq, false));
        const uint32_t tensao = LerTensao ? TCaptureRun::TensaoMV(5000, FundoEscala, sample(seq, true)) : 0;
        stats.Add(static_cast<int32_t>((seq - 1) * kPeriodMs), corrente, tensao);
    }
    return stats;
}

TCaptureStats Square(uint32_t Count, bool LerTensao) {
    return Capture(Count, LerTensao, 4096, SquareSample);
}

// At full scale 1 every sample is 0: the current stays at -4999 mA and the voltage at 1 mV.
TCaptureStats Constant(uint32_t Count) {
    return Capture(Count, true, 1, [](uint32_t, bool) -> uint16_t { return 0; });
}

}  // namespace

// The square's levels are -2502 and 2501 mA, 3751 and 1249 mV. In 640 readings each level comes 320
// times, the first and the last reading low. Charge: 100 ms × (ΣI − (I first + I last) / 2) =
// 100 × (−320 + 2502) mA·ms = 0.060611 mAh. Energy: P low = −9385002 µW, P high = 3123749 µW;
// 100 × (320 × (P low + P high) − P low) µW·ms = −55.394888 mWh. The constant: 100 readings,
// 9900 ms: −4999 × 9900 / 3600000 = −13.747250 mAh, and at 1 mV −0.013747 mWh.
TEST(TCaptureStats, KnownWaveforms) {
    struct Case {
        const char* name;
        TCaptureStats stats;
        int64_t min, max;
        double mean, std;
        double vMean, vStd;
        uint64_t durationMs;
        double charge, energy;
    };
    const Case cases[] = {
        {"square", Square(640, true), -2502, 2501, -0.5, 2501.5, 2500, 1251, 63900, 0.060611, -55.394888},
        {"constant", Constant(100), -4999, -4999, -4999, 0, 1, 0, 9900, -13.747250, -0.013747},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stats.Corrente().Min(), c.min);
        EXPECT_EQ(c.stats.Corrente().Max(), c.max);
        EXPECT_NEAR(c.stats.Corrente().Mean(), c.mean, 1e-9);
        EXPECT_NEAR(c.stats.Corrente().Deviation(), c.std, 1e-9);
        EXPECT_NEAR(c.stats.Tensao().Mean(), c.vMean, 1e-9);
        EXPECT_NEAR(c.stats.Tensao().Deviation(), c.vStd, 1e-9);
        EXPECT_EQ(c.stats.DurationMs(), c.durationMs);
        EXPECT_NEAR(c.stats.ChargeMAh(), c.charge, 5e-7);
        EXPECT_NEAR(c.stats.EnergyMWh(), c.energy, 5e-7);
    }
}

// The column is a signed 32-bit count: past its end it goes on from its most negative value, and
// that step is still one millisecond.
TEST(TCaptureStats, MillisecondsColumnPastItsRange) {
    TCaptureStats stats;
    stats.Clear(false);
    stats.Add(INT32_MAX - 1000, 3600, 0);
    stats.Add(INT32_MAX, 3600, 0);
    stats.Add(INT32_MIN + 999, 3600, 0);
    EXPECT_EQ(stats.DurationMs(), 2000u);
    EXPECT_DOUBLE_EQ(stats.ChargeMAh(), 2.0);
}

// Ten million readings of a 30 A sensor sitting near full current with a small ripple (where a
// single-pass sum of squares loses the deviation), at irregular intervals: the record owns nothing
// that grows, and its figures agree with a second computation that first finds the mean and then
// sums the squared distances from it, and integrates in long double.
TEST(TCaptureStats, TenMillionReadingsAgreeWithTwoPasses) {
    static_assert(std::is_trivially_copyable_v<TCaptureStats>, "the record must hold no growing storage");
    constexpr uint32_t kCount = 10000000;
    struct Reading {
        int32_t ms, corrente;
        uint32_t tensao;
    };
    // The same readings for every pass.
    const auto reading = [](uint32_t i) {
        const uint32_t hash = i * 2654435761u;
        return Reading{static_cast<int32_t>(i * 2 + hash % 3), 29990 + static_cast<int32_t>(hash >> 29),
                       4990 + (hash >> 28) % 7};
    };
    TCaptureStats stats;
    stats.Clear(true);
    int64_t sum = 0;
    int64_t min = INT64_MAX;
    int64_t max = INT64_MIN;
    for (uint32_t i = 0; i < kCount; i++) {
        const Reading r = reading(i);
        stats.Add(r.ms, r.corrente, r.tensao);
        sum += r.corrente;
        min = std::min<int64_t>(min, r.corrente);
        max = std::max<int64_t>(max, r.corrente);
    }
    const long double mean = static_cast<long double>(sum) / kCount;
    long double squares = 0;
    long double charge = 0;
    long double energy = 0;
    Reading previous = reading(0);
    for (uint32_t i = 0; i < kCount; i++) {
        const Reading r = reading(i);
        squares += (r.corrente - mean) * (r.corrente - mean);
        const long double dt = r.ms - previous.ms;
        charge += (previous.corrente + r.corrente) / 2.0L * dt;
        energy += (static_cast<long double>(previous.corrente) * previous.tensao +
                   static_cast<long double>(r.corrente) * r.tensao) /
                  2.0L * dt;
        previous = r;
    }
    EXPECT_EQ(stats.Readings(), kCount);
    EXPECT_EQ(stats.Corrente().Min(), min);
    EXPECT_EQ(stats.Corrente().Max(), max);
    EXPECT_NEAR(stats.Corrente().Mean(), static_cast<double>(mean), 1e-9);
    EXPECT_NEAR(stats.Corrente().Deviation(), static_cast<double>(std::sqrt(squares / kCount)), 1e-9);
    EXPECT_EQ(stats.DurationMs(), static_cast<uint64_t>(reading(kCount - 1).ms));
    EXPECT_NEAR(stats.ChargeMAh() / static_cast<double>(charge / 3600000), 1, 1e-12);
    EXPECT_NEAR(stats.EnergyMWh() / static_cast<double>(energy / 3.6e9L), 1, 1e-12);
}

// A current of 7.2 A for one second, without the voltage.
TCaptureStats CurrentOnly() {
    TCaptureStats stats;
    stats.Clear(false);
    stats.Add(0, 7200, 4000);
    stats.Add(1000, 7200, 4000);
    return stats;
}

// Keys in their order, units in their names, null for what was not measured, and a decimal point
// under a locale that writes a comma.
TEST(TCaptureStats, JsonObjectAndTextLine) {
    TestCommaLocale comma;
    struct Case {
        const char* name;
        TCaptureStats stats;
        std::string json;
        std::string text;
    };
    TCaptureStats empty;
    empty.Clear(true);
    const Case cases[] = {
        {"voltage read", Square(64, true),
         R"({"readings":64,"duration_ms":6300,"current_mA":{"min":-2502,"max":2501,"mean":-0.500,"std":2501.500},)"
         R"("voltage_mV":{"min":1249,"max":3751,"mean":2500.000,"std":1251.000},"charge_mAh":0.068611,)"
         R"("energy_mWh":-5.304864})",
         "ESTATÍSTICAS - Corrente: mín '-2502' máx '2501' média '-0.500' desvio '2501.500' mA - Tensão: mín "
         "'1249' máx '3751' média '2500.000' desvio '1251.000' mV - Carga '0.068611' mAh - Energia "
         "'-5.304864' mWh - Duração '6300' ms"},
        {"voltage not read", CurrentOnly(),
         R"({"readings":2,"duration_ms":1000,"current_mA":{"min":7200,"max":7200,"mean":7200.000,"std":0.000},)"
         R"("voltage_mV":null,"charge_mAh":2.000000,"energy_mWh":null})",
         "ESTATÍSTICAS - Corrente: mín '7200' máx '7200' média '7200.000' desvio '0.000' mA - Tensão: não "
         "lida - Carga '2.000000' mAh - Duração '1000' ms"},
        {"no readings", empty,
         R"({"readings":0,"duration_ms":0,"current_mA":{"min":null,"max":null,"mean":null,"std":null},)"
         R"("voltage_mV":{"min":null,"max":null,"mean":null,"std":null},"charge_mAh":0.000000,)"
         R"("energy_mWh":0.000000})",
         "ESTATÍSTICAS - Corrente: sem leituras - Tensão: sem leituras - Carga '0.000000' mAh - Energia "
         "'0.000000' mWh - Duração '0' ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stats.Json(), c.json);
        EXPECT_EQ(c.stats.Text(), c.text);
    }
}
