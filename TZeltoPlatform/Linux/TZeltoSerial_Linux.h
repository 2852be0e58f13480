// The Linux side of a serial port: a terminal device opened raw and exclusive, read through a small
// read-ahead block, waited on with poll(). It reports results and leaves errno set; the portable
// TZeltoSerial decides what they mean and logs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TZeltoSerial_Linux {
  public:
    TZeltoSerial_Linux();
    ~TZeltoSerial_Linux();
    TZeltoSerial_Linux(const TZeltoSerial_Linux&) = delete;
    TZeltoSerial_Linux& operator=(const TZeltoSerial_Linux&) = delete;

    // The device of port number n: $ZELTO_SERIAL_PORT<n> when set, else /dev/ttyS(n-1). Empty for a
    // number that names no device.
    static std::string PortPath_Platform(int PortNumber);
    // The ports present: real UARTs among /dev/ttyS*, then /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyAMA*,
    // each in number order, then the existing paths of $ZELTO_SERIAL_EXTRA (colon-separated).
    static std::vector<std::string> ListPorts_Platform();

    // Opens the device without becoming its controlling terminal and takes it for this process alone.
    // 1 on success; 0 with errno set (EBUSY when another holder has it).
    int Open_Platform(const char* Path);
    // Raw mode (no echo, no line-end translation, 8 bits), receiver on, modem lines ignored.
    // 1 on success; 0 with errno set, which for a file that is no terminal is ENOTTY.
    int SetRaw_Platform();
    // 8N1 at 1200 or 9600 when asked, 115200 for any other rate. 1 on success; 0 when the settings
    // could not be read, -1 when they could not be applied; errno set.
    int SetLine_Platform(int BaudRate);
    void Close_Platform();
    bool IsOpen_Platform() const { return fd.load() >= 0; }

    // Writes some of the bytes, waiting up to WaitMs for room. The count written (above 0), or -1 with
    // errno set: ETIMEDOUT when no byte went out in time, ECANCELED when Interrupt_Platform woke it.
    int Write_Platform(const uint8_t* Data, int Len, int WaitMs);
    // Bytes waiting to be read: 1 some wait, 0 none. A line fault (hang-up, unplugged adapter) gives
    // -1 with its poll bits in LineErrors; a failed query gives -2 with errno set.
    int InputWaiting_Platform();
    // Moves up to Max waiting bytes to Dest: the count, or -1 with errno set (EIO for a hang-up).
    int Read_Platform(uint8_t* Dest, int Max);
    // The bytes read ahead and not handed out yet, in place: their count, and Data pointing at them
    // until the next call that reads, discards or closes. Consume_Platform hands out the first Count.
    int Ahead_Platform(const uint8_t*& Data) const {
        Data = ahead + aheadPos;
        return aheadLen - aheadPos;
    }
    void Consume_Platform(int Count) { aheadPos += Count; }
    // Waits until input waits, the line reports a fault or WaitMs (negative: no limit) has passed:
    // 1 for the first two, 0 on time-out, -1 when Interrupt_Platform woke it.
    int WaitInput_Platform(int WaitMs);
    // Drops the bytes read ahead and those waiting in the driver.
    void DiscardInput_Platform();

    // Wakes the wait of another thread (which holds the port's lock) so that a Close can proceed.
    // Safe from any thread; the mark stays until ClearInterrupt_Platform.
    void Interrupt_Platform();
    void ClearInterrupt_Platform();

    int LineErrors = 0;

  private:
    int PollPort(short Events, int WaitMs);

    std::atomic<int> fd{-1};
    int wakeFd = -1;
    // Bytes taken from the driver and not yet handed out; a packet reader takes them one by one.
    uint8_t ahead[4096];
    int aheadPos = 0;
    int aheadLen = 0;
};
