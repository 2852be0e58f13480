#include "TSimDevice.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEsc = 0x1B;
const char kAcknowledgement[] = "KAVIX-SDC:OK";
// Bytes of a command that arrive this long after the previous one start a new command, so that a
// stray byte cannot put the device out of step for good.
constexpr uint64_t kCommandGapMs = 500;
// Readings per period of the sine and per half period of the square.
constexpr double kSinePeriod = 64.0;
constexpr uint64_t kSquareHalf = 32;

uint16_t Little16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void PutLittle16(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

TSimDevice::TSimDevice(const TSimOptions& Options, FILE* Record)
    : options(Options), record(Record), random(Options.Seed) {}

void TSimDevice::Receive(const uint8_t* Data, size_t Len, uint64_t NowMs, std::string& Out) {
    if (Len > 0 && commandLen > 0 && NowMs - lastByteMs > kCommandGapMs) {
        std::fprintf(stderr, "kavix-sensor-sim: dropped an incomplete command of %zu bytes\n", commandLen);
        commandLen = 0;
    }
    for (size_t i = 0; i < Len; i++) {
        command[commandLen++] = Data[i];
        if (commandLen == kCommandSize) {
            Execute(NowMs, Out);
            commandLen = 0;
        }
    }
    if (Len > 0)
        lastByteMs = NowMs;
}

void TSimDevice::Reset() {
    commandLen = 0;
    heard = false;
    sending = false;
}

void TSimDevice::Execute(uint64_t NowMs, std::string& Out) {
    heard = true;
    const uint8_t code = command[0];
    if (code != kStart && code != kStop) {
        std::fprintf(stderr, "kavix-sensor-sim: unknown command %u ignored\n", code);
        return;
    }
    sending = code == kStart;
    if (sending) {
        periodMs = Little16(command + 1);
        nextDueMs = NowMs;
    }
    std::fprintf(stderr, "kavix-sensor-sim: %s (period %u ms, digital %u every %u ms, voltage %u)\n",
                 sending ? "start" : "stop", Little16(command + 1), command[3], Little16(command + 4),
                 command[6]);
    if (!options.NoAck)
        AppendFrame(reinterpret_cast<const uint8_t*>(kAcknowledgement), std::strlen(kAcknowledgement), Out);
}

int64_t TSimDevice::MsUntilReading(uint64_t NowMs) const {
    if (!sending || (options.Count != 0 && sent >= options.Count))
        return -1;
    if (options.Fast || periodMs == 0 || NowMs >= nextDueMs)
        return 0;
    return static_cast<int64_t>(nextDueMs - NowMs);
}

void TSimDevice::AppendReading(uint64_t NowMs, std::string& Out) {
    const uint64_t seq = ++sent;
    uint8_t reading[kReadingSize];
    FillReading(seq, reading);
    if (options.Noise)
        AppendNoise(Out);
    AppendFrame(reading, sizeof(reading), Out);
    // A reader that fell far behind gets the next reading one period from now, not a burst.
    nextDueMs += periodMs;
    if (nextDueMs + periodMs < NowMs)
        nextDueMs = NowMs + periodMs;
    if (record != nullptr) {
        std::fprintf(record, "%llu %u %u %u %u %u\n", static_cast<unsigned long long>(seq), Little16(reading),
                     Little16(reading + 2), Little16(reading + 4), reading[8], reading[9]);
    }
}

// Fields: full scale, current, voltage (filled whatever the voltage switch says), the sequence number
// in the unused bytes 6-7 and 10, and two digital inputs that toggle at their own pace.
void TSimDevice::FillReading(uint64_t Seq, uint8_t* Reading) {
    const bool invalid = options.InvalidEvery != 0 && Seq % options.InvalidEvery == 0;
    PutLittle16(Reading, options.FullScale);
    PutLittle16(Reading + 2, invalid ? options.FullScale : Sample(Seq, false));
    PutLittle16(Reading + 4, Sample(Seq, true));
    PutLittle16(Reading + 6, static_cast<uint32_t>(Seq));
    Reading[8] = static_cast<uint8_t>((Seq >> 3) & 1);
    Reading[9] = static_cast<uint8_t>((Seq >> 4) & 1);
    Reading[10] = static_cast<uint8_t>(Seq >> 16);
}

// A sample of the wave, 0 to full scale - 1; Inverse gives the voltage, which mirrors the current.
uint16_t TSimDevice::Sample(uint64_t Seq, bool Inverse) const {
    const uint32_t top = options.FullScale - 1;
    uint32_t value = 0;
    switch (options.Wave) {
        case TSimWave::Ramp:
            value = static_cast<uint32_t>(Seq % options.FullScale);
            break;
        case TSimWave::Sine: {
            const double half = top / 2.0;
            value =
                static_cast<uint32_t>(std::lround(half + half * std::sin(2.0 * M_PI * Seq / kSinePeriod)));
            break;
        }
        case TSimWave::Square:
            value = (Seq / kSquareHalf) % 2 != 0 ? top - top / 4 : top / 4;
            break;
    }
    return static_cast<uint16_t>(Inverse ? top - value : value);
}

// Up to three bytes before a packet, never a start byte: a reader must drop them.
void TSimDevice::AppendNoise(std::string& Out) {
    const uint32_t count = random() % 4;
    for (uint32_t i = 0; i < count; i++) {
        const auto byte = static_cast<uint8_t>(random() % 255);
        Out += static_cast<char>(byte >= kStx ? byte + 1 : byte);
    }
}

void TSimDevice::AppendFrame(const uint8_t* Payload, size_t Len, std::string& Out) {
    Out += static_cast<char>(kStx);
    for (size_t i = 0; i < Len; i++) {
        if (Payload[i] == kStx || Payload[i] == kEtx || Payload[i] == kEsc)
            Out += static_cast<char>(kEsc);
        Out += static_cast<char>(Payload[i]);
    }
    Out += static_cast<char>(kEtx);
}
