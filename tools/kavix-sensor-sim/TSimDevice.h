// The sensor device's side of the protocol: 7-byte command records in, framed acknowledgements and
// 11-byte reading records out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "TSimOptions.h"

class TSimDevice {
  public:
    // Record, when not null, receives one line per reading sent.
    TSimDevice(const TSimOptions& Options, FILE* Record);

    // Takes bytes the PC sent; each complete command is carried out and its answer appended to Out.
    void Receive(const uint8_t* Data, size_t Len, uint64_t NowMs, std::string& Out);
    // Milliseconds until the next reading is due: 0 now, -1 when none will come.
    int64_t MsUntilReading(uint64_t NowMs) const;
    // Appends the next reading, in its frame, to Out (with stray bytes before it under --noise).
    void AppendReading(uint64_t NowMs, std::string& Out);

    // The PC closed the port: the device stops sending, forgets a command half received and waits
    // to hear from the next opening. The readings keep their numbers.
    void Reset();
    bool HeardFromPC() const { return heard; }
    uint64_t ReadingsSent() const { return sent; }

    static constexpr size_t kCommandSize = 7;
    static constexpr size_t kReadingSize = 11;
    static constexpr uint8_t kStart = 0;
    static constexpr uint8_t kStop = 255;

  private:
    void Execute(uint64_t NowMs, std::string& Out);
    void FillReading(uint64_t Seq, uint8_t* Reading);
    uint16_t Sample(uint64_t Seq, bool Inverse) const;
    void AppendNoise(std::string& Out);
    static void AppendFrame(const uint8_t* Payload, size_t Len, std::string& Out);

    TSimOptions options;
    FILE* record;
    std::mt19937 random;
    uint8_t command[kCommandSize] = {};
    size_t commandLen = 0;
    uint64_t lastByteMs = 0;
    bool heard = false;
    bool sending = false;
    uint16_t periodMs = 0;
    uint64_t nextDueMs = 0;
    uint64_t sent = 0;
};
