// A serial port: listed, opened by path or by number, always raw and held exclusively; bytes written
// whole, bytes read within a time limit, and packets read in the STX/ETX/ESC framing:
//
//   0x02 STX  starts a packet; every byte before it is dropped
//   0x03 ETX  ends it
//   0x1B ESC  the next byte is payload whatever its value
//   other     payload
//
// Every operation holds the port's recursive lock for its whole run, so one port may be shared by
// threads; a Close from another thread cuts short a wait in progress. Failures of the line (write,
// read, a hang-up or an unplugged adapter) close the port: callers notice it with IsOpen.
#pragma once

#include <cstdint>

#include "../TZeltoPlatform/TZeltoSerialPlatform.h"
#include "TZeltoMutex.h"

class TZeltoList;
class TZeltoMemory;
class TZeltoSerial;
class TZeltoTrace;

// Event codes of the callback: after an open with line settings, after a close, after a complete
// write (the bytes and their count) and after a read that got bytes (the bytes and their count).
constexpr int SERIAL_EVENT_OPEN = 0;
constexpr int SERIAL_EVENT_CLOSE = 1;
constexpr int SERIAL_EVENT_WRITE = 2;
constexpr int SERIAL_EVENT_READ = 3;

using TZeltoSerialEventFunc = void (*)(TZeltoSerial* Port, int Event, const void* Data, int Len);

class TZeltoSerial {
  public:
    TZeltoSerial() = default;
    ~TZeltoSerial();
    TZeltoSerial(const TZeltoSerial&) = delete;
    TZeltoSerial& operator=(const TZeltoSerial&) = delete;

    int IsOpen() const { return platform.IsOpen_Platform() ? 1 : 0; }
    // Fills RetListPort with the paths of the ports present, one per line. With RetList, the buffer
    // holds each path followed by a zero byte instead and the list one pointer per path into the
    // buffer (valid until the buffer changes). 1 when at least one port is present.
    int GetListPort(TZeltoMemory* RetListPort, TZeltoList* RetList = nullptr);
    // Opens the port exclusively and raw. With SetLineSettings: 8N1 at 1200 or 9600 when asked, else
    // 115200. Opening a port that is already open closes it and fails.
    int Open(const char* PortPath, int BaudRate, int Reserved, int SetLineSettings);
    // The same for port number n (see TZeltoSerial_Linux::PortPath_Platform); the debug log's form.
    int Open(int PortNumber, int BaudRate, int Reserved, int SetLineSettings);
    // 1 when the port was open.
    int Close();
    // Writes every byte. A write that makes no progress for 2 s fails and closes the port.
    int Write(const void* BuffSend, int LenBuffSend);
    // Reads up to *LenBuffRead bytes: the first within Seconds and Milliseconds (a negative value: no
    // limit), each further one within 10 ms. 1 with the count in *LenBuffRead when any byte came.
    int Read(void* BuffRead, int* LenBuffRead, int Seconds, int Milliseconds);
    // Reads one packet's payload, up to *LenBuffRead bytes; the start byte must come within the
    // limit, each byte inside the packet within 50 ms. 1 with the payload count in *LenBuffRead after
    // a non-empty packet, when the capacity is reached (the ETX then stays behind as noise), after a
    // stray STX, or when time ran out after some byte; 0 for an empty packet or no byte at all.
    int ReadPacketScape(void* BuffRead, int* LenBuffRead, int Seconds, int Milliseconds);
    // 1 when input waits. A line fault closes the port; the result is then 1 when the fault was
    // reported by a working query, so that the caller's read fails on the closed port.
    int HasDataToRead();
    // Waits, holding the lock, until input waits or the limit passes; a Close from another thread
    // cuts it short. 1 when input waits (or a line fault was seen, as for HasDataToRead), else 0.
    int WaitDataToRead(int Seconds, int Milliseconds);
    // Ends a wait of another thread on this port (WaitDataToRead, or a read waiting for input) as its
    // time limit would, and returns once that thread has let go of the port.
    void CancelWait();
    // With Discard set, drops every input byte waiting now. Output is left alone. Always 1.
    int Flush(int Discard, int Reserved);

    TZeltoMutex Mutex;
    // Optional; called under the lock.
    TZeltoSerialEventFunc FuncEvent = nullptr;

  private:
    // What a byte read by ReadPacketScape does: nothing more, ends the packet, or ends it as a fault.
    enum class PacketStep { Next, End, EmptyPacket, StrayStart };
    // A packet being read: where its payload goes, how much came, and where in the framing it is.
    struct PacketState {
        uint8_t* Dest;
        int Capacity;
        int Count = 0;
        bool InPacket = false;
        bool Escape = false;
    };

    int OpenDevice(const TZeltoTrace& Trace, const char* Path, const char* PortLabel, int BaudRate,
                   int SetLineSettings);
    int ConfigureDevice(const TZeltoTrace& Trace, const char* PortLabel, int BaudRate, int SetLineSettings);
    // An open port and a buffer with room; logs what is missing.
    bool CanRead(const TZeltoTrace& Trace, const void* BuffRead, const int* LenBuffRead);
    // Waits up to WaitMs (negative: no limit) for input; false when the port is closed or a Close cut
    // the wait short.
    bool WaitForInput(int WaitMs);
    static PacketStep TakePacketByte(uint8_t Byte, uint8_t* Dest, int& Count, bool& InPacket, bool& Escape);
    // Takes bytes of Data into the packet until it ends or its buffer is full; Taken is how many.
    static PacketStep TakePacketBytes(const uint8_t* Data, int Len, PacketState& State, int& Taken);
    void Notify(int Event, const void* Data, int Len);

    TZeltoSerialPlatform platform;
};
