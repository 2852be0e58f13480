// Arbitrary reading records into the capture run, as the worker hands them over after a packet of the
// right length: the first six bytes are the settings (model, the voltage and digital switches, the
// full voltage, the readings shown), every following 11 bytes one record. Each valid record must
// give one chart update inside the chart's scale and one well-formed CSV line whose current and
// voltage lie within the model's and the setting's full range; an invalid one must give neither.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CaptureCsvLines.h"
#include "FuzzFolder.h"
#include "TCaptureListener.h"
#include "TCaptureRun.h"

namespace {

constexpr size_t kSettingsSize = 6;
constexpr size_t kMaxRecords = 64;

class TCheckedListener : public TCaptureListener {
  public:
    void CaptureStarting(bool, float) override {}
    void CaptureReading(const TCaptureReadingUpdate& Update) override {
        const bool inScale = Update.Corrente >= 0 && Update.Corrente < 1000 && Update.Tensao >= 0 &&
                             Update.Tensao < 1000 && Update.Status != nullptr;
        if (!inScale || Update.Label != Readings || Update.ContLeituras != Readings + 1)
            std::abort();
        Readings++;
    }
    void CaptureWorkerEnded() override {}
    void CaptureStopped() override {}

    uint32_t Readings = 0;
};

uint16_t Little16(const uint8_t* Bytes) {
    return static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8);
}

TCapturaConfig Settings(const uint8_t* Bytes) {
    TCapturaConfig settings;
    settings.KavixModelo = Bytes[0] % TCaptureRun::ModelCount;
    settings.LerTensao = Bytes[1] & 1;
    settings.LerDigital1 = (Bytes[1] >> 1) & 1;
    settings.TensaoMaxima = TCapturaConfig::RangeTensaoMaxima.Clamp(Little16(Bytes + 2));
    settings.QtdLeituras = TCapturaConfig::RangeQtdLeituras.Clamp(Little16(Bytes + 4));
    return settings;
}

const std::string& CsvPath() {
    static const std::string path = FuzzFolder() + "/captura.csv";
    return path;
}

// "number;digital1;digital2" of the record's line; its current and voltage are checked against the
// full ranges instead.
std::string ExpectedValues(uint32_t Number, const TCapturaLeitura& Reading) {
    return std::to_string(Number) + ";" + std::to_string(Reading.Digital1) + ";" +
           std::to_string(Reading.Digital2);
}

bool WithinRanges(const std::string& Values, const TCapturaConfig& Settings, std::string* Rest) {
    // Values: number;current;voltage;digital1;digital2
    if (Values.compare(0, 9, "malformed") == 0)
        return false;
    const size_t a = Values.find(';');
    const size_t b = Values.find(';', a + 1);
    const size_t c = Values.find(';', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
        return false;
    const long current = std::stol(Values.substr(a + 1, b - a - 1));
    const long voltage = std::stol(Values.substr(b + 1, c - b - 1));
    const long full = static_cast<long>(TCaptureRun::ModelCorrenteMaxima(Settings.KavixModelo));
    *Rest = Values.substr(0, a) + Values.substr(c);
    // Both conversions add 1 before cutting, so each may lie one above its full value.
    const long maxVoltage = Settings.LerTensao != 0 ? Settings.TensaoMaxima + 1 : 0;
    return current >= -full && current <= full + 1 && voltage >= 0 && voltage <= maxVoltage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < kSettingsSize || (Size - kSettingsSize) / TCapturaLeitura::Size > kMaxRecords)
        return 0;
    const TCapturaConfig settings = Settings(Data);
    unlink(CsvPath().c_str());
    TCheckedListener listener;
    std::vector<std::string> expected;
    {
        TCaptureRun run(&listener);
        run.Config = settings;
        run.CorrenteMaxima = TCaptureRun::ModelCorrenteMaxima(settings.KavixModelo);
        if (run.ArquivoSaida.Open(CsvPath().c_str()) != 1)
            std::abort();
        for (size_t at = kSettingsSize; at + TCapturaLeitura::Size <= Size; at += TCapturaLeitura::Size) {
            std::memcpy(run.DadosLeitura, Data + at, TCapturaLeitura::Size);
            const TCapturaLeitura reading = TCapturaLeitura::Decode(Data + at);
            run.ProcessaLeitura();
            if (reading.IsValid())
                expected.push_back(ExpectedValues(static_cast<uint32_t>(expected.size()), reading));
        }
        if (run.ArquivoSaida.Close() != 1 || static_cast<size_t>(run.ContLeituras) != expected.size())
            std::abort();
    }
    const std::vector<std::string> lines = CsvLines(CsvPath());
    if (lines.size() != expected.size() || listener.Readings != expected.size())
        std::abort();
    for (size_t i = 0; i < lines.size(); i++) {
        std::string rest;
        const std::string values = CsvValues(lines[i]);
        if (!WithinRanges(values, settings, &rest) || rest != expected[i])
            std::abort();
    }
    return 0;
}
