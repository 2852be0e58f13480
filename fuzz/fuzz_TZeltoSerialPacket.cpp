// Arbitrary bytes from the device side of a pseudo-terminal into TZeltoSerial::ReadPacketScape, read
// packet after packet until the line is quiet. The first byte picks the capacity (1 to 32); the rest
// is the line's input, followed by two ETX bytes so that a packet left open ends at once instead of
// waiting out its 50 ms. Every call must agree with a plain model of the framing (result, count and
// payload), the port must stay open, and nothing may be left unread.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "TZeltoSerial.h"
#include "TZeltoStopwatch.h"
#include "TestPty.h"

namespace {

constexpr size_t kMaxInput = 2048;
constexpr int kMaxCapacity = 32;

// One call of the framing as the port must perform it on input that is all there already.
struct TModelCall {
    int result = 0;
    int count = 0;
    uint8_t payload[kMaxCapacity] = {};
};

TModelCall ModelCall(const std::string& line, size_t& pos, int capacity) {
    TModelCall call;
    bool inPacket = false;
    bool escape = false;
    while (call.count < capacity && pos < line.size()) {
        const auto byte = static_cast<uint8_t>(line[pos++]);
        call.result = 1;
        if (!inPacket) {
            inPacket = byte == 0x02;
        } else if (escape) {
            escape = false;
            call.payload[call.count++] = byte;
        } else if (byte == 0x03) {
            call.result = call.count > 0 ? 1 : 0;
            break;
        } else if (byte == 0x1B) {
            escape = true;
        } else if (byte == 0x02) {
            break;
        } else {
            call.payload[call.count++] = byte;
        }
    }
    return call;
}

struct TLine {
    TLine() {
        // A second hold on the slave side, only to count what has arrived there.
        watch = open(pty.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (watch < 0 || port.Open(pty.Path.c_str(), 115200, 0, 1) != 1)
            std::abort();
    }
    int Waiting() const {
        int count = 0;
        return ioctl(watch, FIONREAD, &count) == 0 ? count : -1;
    }
    // Writes Bytes and waits until the slave side holds all of them (a pseudo-terminal hands them on
    // a moment later).
    void Send(const std::string& bytes) {
        if (!pty.Send(bytes))
            std::abort();
        TZeltoStopwatch timer;
        timer.Start();
        while (Waiting() != static_cast<int>(bytes.size())) {
            if (timer.GetElapsed() > 5000)
                std::abort();
            std::this_thread::yield();
        }
    }

    TestPty pty;
    int watch = -1;
    TZeltoSerial port;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0 || Size > kMaxInput)
        return 0;
    static TLine& line = *new TLine;
    const int capacity = 1 + Data[0] % kMaxCapacity;
    std::string input(reinterpret_cast<const char*>(Data + 1), Size - 1);
    input += "\x03\x03";
    line.Send(input);

    size_t pos = 0;
    for (;;) {
        const TModelCall expected = ModelCall(input, pos, capacity);
        uint8_t payload[kMaxCapacity + 1] = {};
        int len = capacity;
        const int result = line.port.ReadPacketScape(payload, &len, 0, 0);
        if (line.port.IsOpen() == 0 || result != expected.result)
            std::abort();
        if (result == 1 && (len != expected.count || std::memcmp(payload, expected.payload, len) != 0))
            std::abort();
        if (payload[capacity] != 0)
            std::abort();
        if (pos == input.size() && expected.result == 0)
            break;
    }
    if (line.port.HasDataToRead() != 0)
        std::abort();
    return 0;
}
