/*
 * Drives a serial port through the platform layer, with every public operation holding one
 * recursive lock. Opening sets the line raw and, if asked, sets its speed. Writes loop until every
 * byte has gone. Reads wait on the platform's input with a limit that restarts after each byte.
 * ReadPacketScape parses the STX/ETX/ESC framing through TakePacketBytes. It feeds the parser
 * whole read-ahead blocks, or single bytes fetched through Read when nothing is buffered. Line
 * faults close the port, and Close and CancelWait interrupt a waiting thread before they take the
 * lock. Notify passes events to the optional callback.
 */
#include "TZeltoSerial.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "TZeltoList.h"
#include "TZeltoMemory.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TZeltoTrace.h"

namespace {

// Framing bytes that ReadPacketScape looks for, laid out in the header's table.
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEsc = 0x1B;

// Once a byte has come, the next one must follow within this time; inside a packet within the
// longer one.
constexpr int kNextByteMs = 10;
constexpr int kInPacketMs = 50;
// A write that moves no byte for this long has lost its line.
constexpr int kWriteStallMs = 2000;

// The time limit of a read, counted from the last byte that came. The clock is read only when the
// read has to wait, not for each byte: bytes taken in one go arrived together.
class ReadLimit {
  public:
    // The first limit is the caller's; each byte that arrives then shortens it to the gap allowed
    // before the next byte.
    ReadLimit(int Seconds, int Milliseconds) { Restart(Seconds, Milliseconds); }

    // A byte came; from now on the limit is Seconds and Milliseconds (a negative value: no end).
    void Restart(int Seconds, int Milliseconds) {
        // Either part negative makes the limit endless, e.g. Read with Seconds -1 waits for the
        // first byte without end.
        endless = Seconds < 0 || Milliseconds < 0;
        if (!endless)
            limitMs = static_cast<uint64_t>(Seconds) * 1000u + static_cast<uint64_t>(Milliseconds);
        // Clearing counting makes the next Remaining start the stopwatch afresh, so the new limit
        // counts from the first wait after this byte.
        counting = false;
    }
    // Milliseconds left: 0 once reached, -1 for a limit without end.
    int Remaining() {
        if (endless)
            return -1;
        // First call after a restart: starts the stopwatch and hands back the whole limit, e.g. 10
        // for a 10 ms limit.
        if (!counting) {
            timer.Start();
            counting = true;
            return Clamp(limitMs);
        }
        const uint64_t elapsed = timer.GetElapsed();
        // E.g. a 50 ms limit with 30 ms elapsed leaves 20; with 60 ms elapsed it gives 0, which
        // ends the caller's loop.
        return elapsed >= limitMs ? 0 : Clamp(limitMs - elapsed);
    }

  private:
    // Keeps a large limit within int for the wait calls, e.g. 3,000,000 s is 3e9 ms and becomes
    // INT32_MAX.
    static int Clamp(uint64_t Ms) { return Ms > INT32_MAX ? INT32_MAX : static_cast<int>(Ms); }

    TZeltoStopwatch timer;
    uint64_t limitMs = 0;
    bool endless = false;
    bool counting = false;
};

}  // namespace

// Closing here also raises SERIAL_EVENT_CLOSE to the callback when the port was still open.
TZeltoSerial::~TZeltoSerial() {
    Close();
}

int TZeltoSerial::GetListPort(TZeltoMemory* RetListPort, TZeltoList* RetList) {
    ZELTO_FRAME(trace, "TZeltoSerial::GetListPort");
    int result = 0;
    trace.Run([&] {
        if (RetListPort == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, retListPort=[%p]\n",
                      static_cast<void*>(RetListPort));
            return;
        }
        RetListPort->Clear();
        if (RetList != nullptr)
            RetList->Clear();
        const std::vector<std::string> paths = TZeltoSerialPlatform::ListPorts_Platform();
        // The start of each path is kept as an offset into FileData, and becomes a pointer only
        // after the last Add.
        std::vector<uint32_t> offsets;
        for (const std::string& path : paths) {
            offsets.push_back(RetListPort->LenFileData);
            if (RetList != nullptr) {
                // The size + 1 copies the terminating zero, so each entry is a C string that the
                // list can point to.
                RetListPort->Add(path.c_str(), static_cast<uint32_t>(path.size() + 1));
            } else {
                // Without a list, the paths are plain text separated by newlines.
                RetListPort->AddFormat("%s\n", path.c_str());
            }
        }
        // The pointers are taken once the buffer has stopped growing.
        for (uint32_t offset : offsets) {
            if (RetList != nullptr)
                RetList->Add(RetListPort->FileData + offset);
        }
        // When no port is found, the buffer is left cleared and the result is 0.
        result = paths.empty() ? 0 : 1;
    });
    return result;
}

int TZeltoSerial::Open(const char* PortPath, int BaudRate, int Reserved, int SetLineSettings) {
    (void)Reserved;
    ZELTO_FRAME(trace, "TZeltoSerial::Open");
    int result = 0;
    trace.Run([&] {
        // A null path becomes the empty string and is passed on as such.
        const std::string path = PortPath != nullptr ? PortPath : "";
        const std::string label = "portName=[" + path + "]";
        result = OpenDevice(trace, path.c_str(), label.c_str(), BaudRate, SetLineSettings);
    });
    return result;
}

int TZeltoSerial::Open(int PortNumber, int BaudRate, int Reserved, int SetLineSettings) {
    (void)Reserved;
    ZELTO_FRAME(trace, "TZeltoSerial::Open");
    int result = 0;
    trace.Run([&] {
        // The platform turns the number into a path; the label only names the port in the log.
        const std::string path = TZeltoSerialPlatform::PortPath_Platform(PortNumber);
        const std::string label = "portNumber=[" + std::to_string(PortNumber) + "]";
        result = OpenDevice(trace, path.c_str(), label.c_str(), BaudRate, SetLineSettings);
    });
    return result;
}

int TZeltoSerial::OpenDevice(const TZeltoTrace& Trace, const char* Path, const char* PortLabel, int BaudRate,
                             int SetLineSettings) {
    // The lock covers both the open and the configuration, so no other thread uses a port that is
    // open but not yet set.
    TZeltoMutex::Guard guard(Mutex);
    int result = 0;
    // Opening an open port is a caller's mistake: it fails and the port ends up closed.
    if (IsOpen() == 0) {
        if (platform.Open_Platform(Path) == 0) {
            // errno is saved at once, before the log call can change it.
            const int error = errno;
            ZELTO_LOG(Trace, DBG_WARN_SERIAL, "Falha na CreateFileA, %s GetLastError=[%d]\n", PortLabel,
                      error);
        } else {
            result = ConfigureDevice(Trace, PortLabel, BaudRate, SetLineSettings);
        }
    }
    // On any failure the port is closed, so a port that opened but failed to configure is not left
    // open.
    if (result == 0)
        Close();
    return result;
}

int TZeltoSerial::ConfigureDevice(const TZeltoTrace& Trace, const char* PortLabel, int BaudRate,
                                  int SetLineSettings) {
    const char* failure = nullptr;
    // line stays 1 when line settings are skipped, so then only SetRaw can fail.
    int line = 1;
    if (platform.SetRaw_Platform() == 0) {
        failure = "GetCommState";
    } else if (SetLineSettings != 0) {
        line = platform.SetLine_Platform(BaudRate);
        // A 0 from SetLine_Platform is logged as a GetCommState failure and a negative one as
        // SetCommState; a positive one is success.
        failure = line == 0 ? "GetCommState" : line < 0 ? "SetCommState" : nullptr;
    }
    if (failure != nullptr) {
        const int error = errno;
        ZELTO_LOG(Trace, DBG_ERROR, "Falha na %s, %s GetLastError=[%d]\n", failure, PortLabel, error);
        return 0;
    }
    // The open event goes out only when line settings were applied.
    if (SetLineSettings != 0)
        Notify(SERIAL_EVENT_OPEN, nullptr, 0);
    return 1;
}

int TZeltoSerial::Close() {
    ZELTO_FRAME(trace, "TZeltoSerial::Close");
    int result = 0;
    trace.Run([&] {
        // A reader or writer of another thread may be waiting with the lock held.
        platform.Interrupt_Platform();
        TZeltoMutex::Guard guard(Mutex);
        // The interrupt is cleared only once the lock is held, so it cannot cut short a later
        // wait.
        platform.ClearInterrupt_Platform();
        if (IsOpen() == 0)
            return;
        platform.Close_Platform();
        result = 1;
        Notify(SERIAL_EVENT_CLOSE, nullptr, 0);
    });
    return result;
}

int TZeltoSerial::Write(const void* BuffSend, int LenBuffSend) {
    ZELTO_FRAME(trace, "TZeltoSerial::Write");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        if (IsOpen() == 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Serial não aberta\n");
            return;
        }
        if (BuffSend == nullptr || LenBuffSend <= 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametros invalidos, buffSend=[%p] lenBuffSend=[%d]\n", BuffSend,
                      LenBuffSend);
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(BuffSend);
        int sent = 0;
        // Write_Platform may move fewer bytes than asked, and the loop sends the rest, e.g. 100
        // bytes going out as 64 and then 36.
        while (sent < LenBuffSend) {
            // Each call gets the full stall limit, so the limit bounds a pause in progress, not
            // the length of the whole write.
            const int written = platform.Write_Platform(bytes + sent, LenBuffSend - sent, kWriteStallMs);
            if (written < 0) {
                ZELTO_LOG(trace, DBG_ERROR,
                          "Falha na WriteFile, GetLastErrorMessage=[%s] lenTotSend=[%d] lenBuffSend=[%d]\n",
                          ZTRP.GetLastErrorMessage(), sent, LenBuffSend);
                // Close takes the lock again here, which the recursive lock allows.
                Close();
                return;
            }
            sent += written;
        }
        result = 1;
        // The event carries the whole buffer, and only after every byte went out.
        Notify(SERIAL_EVENT_WRITE, BuffSend, LenBuffSend);
    });
    return result;
}

int TZeltoSerial::Read(void* BuffRead, int* LenBuffRead, int Seconds, int Milliseconds) {
    ZELTO_FRAME(trace, "TZeltoSerial::Read");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        if (!CanRead(trace, BuffRead, LenBuffRead))
            return;
        auto* dest = static_cast<uint8_t*>(BuffRead);
        ReadLimit limit(Seconds, Milliseconds);
        int total = 0;
        while (total < *LenBuffRead) {
            // HasDataToRead locks again and may close the port on a line fault; the IsOpen check
            // below then catches that.
            if (HasDataToRead() == 0) {
                const int left = limit.Remaining();
                // A remaining time of -1 makes WaitForInput wait without end; 0 leaves the loop
                // with whatever came so far.
                if (left == 0 || !WaitForInput(left))
                    break;
                continue;
            }
            // A port closed meanwhile counts as a failed read and is logged with EBADF.
            const int got = IsOpen() != 0 ? platform.Read_Platform(dest + total, *LenBuffRead - total) : -1;
            if (got < 0) {
                const int error = IsOpen() != 0 ? errno : EBADF;
                Close();
                ZELTO_LOG(trace, DBG_ERROR, "Falha na ReadFile, GetLastError=[%d]\n", error);
                result = 0;
                return;
            }
            // A zero-byte read loops back to check again without restarting the limit.
            if (got == 0)
                continue;
            // After any byte the limit shrinks to 10 ms, e.g. a 5 s read of a 3-byte reply ends
            // about 10 ms after the last byte.
            limit.Restart(0, kNextByteMs);
            result = 1;
            total += got;
        }
        // result is 1 only when some byte came; a time-out with nothing leaves *LenBuffRead
        // unchanged and returns 0.
        if (result == 1) {
            *LenBuffRead = total;
            if (total > 0)
                Notify(SERIAL_EVENT_READ, BuffRead, total);
        }
    });
    return result;
}

// The bytes come from the port's read-ahead block in runs: the bookkeeping of a read (lock, frame,
// clock) is paid once per block the driver hands over, not once per byte.
int TZeltoSerial::ReadPacketScape(void* BuffRead, int* LenBuffRead, int Seconds, int Milliseconds) {
    ZELTO_FRAME(trace, "TZeltoSerial::ReadPacketScape");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        // A closed port has nothing to wait for.
        if (!CanRead(trace, BuffRead, LenBuffRead))
            return;
        // The caller's *LenBuffRead is the capacity; the payload count replaces it only when the
        // result is 1.
        PacketState packet{static_cast<uint8_t*>(BuffRead), *LenBuffRead};
        ReadLimit limit(Seconds, Milliseconds);
        PacketStep step = PacketStep::Next;
        while (step == PacketStep::Next && packet.Count < packet.Capacity) {
            const uint8_t* data = nullptr;
            // Ahead_Platform points data at bytes already buffered; only the part the parser takes
            // is removed afterwards by Consume_Platform.
            int len = platform.Ahead_Platform(data);
            uint8_t byte = 0;
            if (len == 0) {
                // Nothing read ahead: the driver's input is asked for as a single byte would be, which
                // also fills the block with whatever else waits.
                if (HasDataToRead() == 0) {
                    const int left = limit.Remaining();
                    if (left == 0) {
                        ZELTO_LOG(trace, DBG_ERROR, "Saindo por timeout, LenTotRead=[%d]\n", packet.Count);
                        break;
                    }
                    if (!WaitForInput(left))
                        break;
                    continue;
                }
                // Read takes one byte with a 10 ms limit and reports it through its own event, so
                // the Notify below is skipped for it.
                len = 1;
                // Input was reported but no byte came within 10 ms, or the read failed; either way
                // the port is closed.
                if (Read(&byte, &len, 0, kNextByteMs) == 0) {
                    Close();
                    ZELTO_LOG(trace, DBG_ERROR, "Falha na Read\n");
                    result = 0;
                    return;
                }
                data = &byte;
            }
            int taken = 0;
            step = TakePacketBytes(data, len, packet, taken);
            if (data != &byte) {
                // Only the bytes the parser took are consumed, so what follows an ETX stays for
                // the next packet.
                platform.Consume_Platform(taken);
                Notify(SERIAL_EVENT_READ, data, taken);
            }
            // Any byte, even one dropped before the STX, makes the result 1; only an empty packet
            // sets it back to 0.
            result = 1;
            if (step == PacketStep::EmptyPacket) {
                ZELTO_LOG(trace, DBG_ERROR, "Encontrado ETX, mas nenhum dado lido, LenTotRead=[%d]\n",
                          packet.Count);
                result = 0;
            } else if (step == PacketStep::StrayStart) {
                // data[taken - 1] is the stray STX itself, the last byte the parser took; the loop
                // ends with result 1.
                ZELTO_LOG(trace, DBG_ERROR, "Encontrado inconsistente no pacote, ByteRead=[%02X]\n",
                          data[taken - 1]);
            } else if (packet.InPacket) {
                // Inside a packet, each byte grants another 50 ms for the next one.
                limit.Restart(0, kInPacketMs);
            } else {
                // Bytes dropped before the start byte give the caller's limit again.
                limit.Restart(Seconds, Milliseconds);
            }
        }
        if (result == 1)
            *LenBuffRead = packet.Count;
    });
    return result;
}

// Runs under the caller's lock; a zero or negative length counts as no room.
bool TZeltoSerial::CanRead(const TZeltoTrace& Trace, const void* BuffRead, const int* LenBuffRead) {
    if (IsOpen() == 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Serial Nao Aberta\n");
        return false;
    }
    if (BuffRead == nullptr || LenBuffRead == nullptr || *LenBuffRead <= 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Parametro invalido, lenBuffRead=[%p] buffRead=[%p]\n",
                  static_cast<const void*>(LenBuffRead), BuffRead);
        return false;
    }
    return true;
}

// Outside a packet every byte is dropped until an STX, which is itself not stored. Trace: 02 41 1B
// 03 42 03 stores 41 03 42 and ends with Count 3. The escaped 03 is payload, and an unescaped STX
// inside ends the packet as a fault.
TZeltoSerial::PacketStep TZeltoSerial::TakePacketByte(uint8_t Byte, uint8_t* Dest, int& Count, bool& InPacket,
                                                      bool& Escape) {
    if (!InPacket) {
        InPacket = Byte == kStx;
        return PacketStep::Next;
    }
    if (Escape) {
        Escape = false;
    } else if (Byte == kEtx) {
        // An ETX with no payload before it gives EmptyPacket, so 02 03 makes ReadPacketScape
        // return 0.
        return Count > 0 ? PacketStep::End : PacketStep::EmptyPacket;
    } else if (Byte == kEsc) {
        Escape = true;
        return PacketStep::Next;
    } else if (Byte == kStx) {
        return PacketStep::StrayStart;
    }
    Dest[Count++] = Byte;
    return PacketStep::Next;
}

TZeltoSerial::PacketStep TZeltoSerial::TakePacketBytes(const uint8_t* Data, int Len, PacketState& State,
                                                       int& Taken) {
    PacketStep step = PacketStep::Next;
    Taken = 0;
    // Stops on a step other than Next, at the end of Data, or when the buffer is full; in the last
    // case the rest of Data is not taken.
    while (step == PacketStep::Next && Taken < Len && State.Count < State.Capacity)
        step = TakePacketByte(Data[Taken++], State.Dest, State.Count, State.InPacket, State.Escape);
    return step;
}

bool TZeltoSerial::WaitForInput(int WaitMs) {
    // A limit reached meanwhile is seen by the caller's next check.
    return IsOpen() != 0 && platform.WaitInput_Platform(WaitMs) >= 0;
}

int TZeltoSerial::HasDataToRead() {
    ZELTO_FRAME(trace, "TZeltoSerial::HasDataToRead");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        if (IsOpen() == 0)
            return;
        // A count of bytes waiting; -1 when the line reported errors; below -1 when the query
        // itself failed.
        const int waiting = platform.InputWaiting_Platform();
        if (waiting >= 0) {
            result = waiting;
            return;
        }
        // The query itself worked when it could report the fault.
        result = waiting == -1 ? 1 : 0;
        // For -1 the line's error bits are in LineErrors; otherwise errno tells why the query
        // failed.
        const int errors = waiting == -1 ? platform.LineErrors : errno;
        // The port is closed before the log line, so the caller's next read or wait finds it
        // closed.
        Close();
        ZELTO_LOG(trace, DBG_ERROR, "Erro na ClearCommError result=[%d] retErrors=[%d]\n", result, errors);
    });
    return result;
}

int TZeltoSerial::WaitDataToRead(int Seconds, int Milliseconds) {
    ZELTO_FRAME(trace, "TZeltoSerial::WaitDataToRead");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        ReadLimit limit(Seconds, Milliseconds);
        // Asks again on each pass, since a wake-up may come without input; a line fault makes
        // HasDataToRead return 1 and ends the wait with 1.
        while (HasDataToRead() == 0) {
            const int left = limit.Remaining();
            if (left == 0 || !WaitForInput(left))
                return;
        }
        result = 1;
    });
    return result;
}

void TZeltoSerial::CancelWait() {
    ZELTO_FRAME(trace, "TZeltoSerial::CancelWait");
    trace.Run([&] {
        // As Close does, without closing: the waiter holds the lock until it has woken.
        platform.Interrupt_Platform();
        TZeltoMutex::Guard guard(Mutex);
        // Once the lock is held, the other thread's wait is already over, so the interrupt can be
        // cleared.
        platform.ClearInterrupt_Platform();
    });
}

int TZeltoSerial::Flush(int Discard, int Reserved) {
    (void)Reserved;
    ZELTO_FRAME(trace, "TZeltoSerial::Flush");
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        // Dropped in one step rather than byte by byte, so that a sender that never pauses cannot
        // keep the flush going for ever.
        if (Discard != 0 && IsOpen() != 0)
            platform.DiscardInput_Platform();
    });
    // Returns 1 even on a closed port or without Discard.
    return 1;
}

void TZeltoSerial::Notify(int Event, const void* Data, int Len) {
    // Every caller holds the port's lock here; the callback may use this port again through the
    // recursive lock.
    if (FuncEvent != nullptr)
        FuncEvent(this, Event, Data, Len);
}
