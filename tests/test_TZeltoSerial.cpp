// The serial port on pseudo-terminals: opening (exclusive, raw, the baud rule), writing, reading with
// time limits, packet framing, line faults, the event callback, the port list and the log's output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TZeltoDebug.h"
#include "TZeltoDebugConfig.h"
#include "TZeltoList.h"
#include "TZeltoMemory.h"
#include "TZeltoSerial.h"
#include "TestLogCapture.h"
#include "TestPty.h"

using namespace std::string_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Limits far beyond anything a working port needs: reaching one means the rule under test failed.
constexpr int kGenerousS = 20;

// Truncates to whole seconds; it is used only for coarse upper bounds.
long SecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
}

// The port open on a fresh pseudo-terminal.
struct OpenPort {
    // Opens at 115200 with line settings (last argument 1). EXPECT is used because this is a
    // constructor.
    OpenPort() { EXPECT_EQ(port.Open(pty.Path.c_str(), 115200, 0, 1), 1); }
    // Declared before port, so the port is destroyed first and closes while the pseudo-terminal
    // still exists.
    TestPty pty;
    TZeltoSerial port;
};

std::string Payload(const std::vector<char>& buffer, int len) {
    // Built from the length rather than a terminator, so payloads with embedded zero or 0x03 bytes
    // compare in full.
    return std::string(buffer.data(), static_cast<size_t>(len));
}

// Bytes the master side wrote reach the slave's input a moment later.
bool WaitForInput(TZeltoSerial& port) {
    // Polls every millisecond for up to about five seconds, then reports the final state.
    for (int i = 0; i < 5000 && port.HasDataToRead() == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port.HasDataToRead() == 1;
}

// Returns once another thread holds the port's lock, which its read does while it waits.
bool WaitUntilHeldElsewhere(TZeltoSerial& port) {
    for (int i = 0; i < 5000; i++) {
        // Lock(0) returning 0 means the lock could not be taken at once, so another thread holds
        // it. Otherwise this thread got it, releases it and tries again.
        if (port.Mutex.Lock(0) == 0)
            return true;
        port.Mutex.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace

TEST(TZeltoSerial, PacketFraming) {
    struct Case {
        const char* name;
        std::string input;
        int capacity;
        int result;
        std::string payload;
        const char* logged;
    };
    const std::string eleven = "0123456789A";
    // In these cases 0x02 opens a packet, 0x03 closes it and 0x1B makes the next byte plain data.
    // Bytes before 0x02 are skipped. A read that received bytes but no packet returns 1 and an
    // empty payload; a read that received nothing returns 0.
    const Case cases[] = {
        {"escaped ETX", "\x02\x41\x1B\x03\x42\x03"s, 30, 1, "\x41\x03\x42", nullptr},
        {"every escaped value", "\x02\x1B\x02\x1B\x1B\x1B\x03\x03"s, 30, 1, "\x02\x1B\x03", nullptr},
        {"noise before STX", "\x41\x03\x1B\x00\x02hi\x03"s, 30, 1, "hi", nullptr},
        {"ETX with no data", "\x02\x03"s, 30, 0, "",
         "Encontrado ETX, mas nenhum dado lido, LenTotRead=[0]\n"},
        {"stray STX", "\x02\x41\x42\x02"s, 30, 1, "AB",
         "Encontrado inconsistente no pacote, ByteRead=[02]\n"},
        {"capacity reached before ETX", "\x02" + eleven + "\x03", 11, 1, eleven, nullptr},
        {"silence inside a packet", "\x02\x41\x42"s, 30, 1, "AB", "Saindo por timeout, LenTotRead=[2]\n"},
        {"noise only", "xyz"s, 30, 1, "", "Saindo por timeout, LenTotRead=[0]\n"},
        {"nothing at all", "", 30, 0, "", "Saindo por timeout, LenTotRead=[0]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        OpenPort open;
        ASSERT_TRUE(open.pty.Send(c.input));
        // 64 bytes exceed every capacity in the table, so no read can overrun the buffer.
        std::vector<char> buffer(64, 0);
        int len = c.capacity;
        // Waits at most 0 seconds and 300 ms per read.
        EXPECT_EQ(open.port.ReadPacketScape(buffer.data(), &len, 0, 300), c.result);
        if (c.result == 1) {
            EXPECT_EQ(Payload(buffer, len), c.payload);
        } else {
            EXPECT_EQ(len, c.capacity);  // a failure leaves the length alone
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        }
        // None of these framing outcomes closes the port.
        EXPECT_EQ(open.port.IsOpen(), 1);
    }
}

TEST(TZeltoSerial, BytesAfterAPacketWaitForTheNextCall) {
    OpenPort open;
    // The ETX left behind by a read that reached its capacity is noise for the next one.
    ASSERT_TRUE(open.pty.Send("\x02\x41\x42\x03\x02\x43\x03junk\x02\x44\x03"s));
    std::vector<char> buffer(8, 0);
    const std::vector<std::pair<int, std::string>> reads = {{30, "AB"}, {1, "C"}, {30, "D"}};
    for (const auto& [capacity, payload] : reads) {
        int len = capacity;
        ASSERT_EQ(open.port.ReadPacketScape(buffer.data(), &len, kGenerousS, 0), 1);
        EXPECT_EQ(Payload(buffer, len), payload);
    }
}

TEST(TZeltoSerial, ReadTakesWhatCameAndStopsAtTheGapAfterIt) {
    OpenPort open;
    std::vector<char> buffer(16, 0);
    int len = 16;
    // Nothing within the caller's limit: a failure that leaves the length alone.
    EXPECT_EQ(open.port.Read(buffer.data(), &len, 0, 20), 0);
    EXPECT_EQ(len, 16);

    // A first byte that takes a while, then a burst and silence: the read ends at the silence, long
    // before the caller's limit, with what came.
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        open.pty.Send("hello");
    });
    const auto start = Clock::now();
    EXPECT_EQ(open.port.Read(buffer.data(), &len, kGenerousS, 0), 1);
    device.join();
    // Finishing in under 10 of the 20 allowed seconds shows the read ended at the silence after
    // "hello".
    EXPECT_LT(SecondsSince(start), kGenerousS / 2);
    EXPECT_EQ(Payload(buffer, len), "hello");

    // More than the capacity: the rest stays for the next read; a negative limit waits without end.
    ASSERT_TRUE(open.pty.Send("0123456789"));
    len = 4;
    // A capacity of 4 takes "0123", and the other six bytes stay in the port.
    EXPECT_EQ(open.port.Read(buffer.data(), &len, -1, 0), 1);
    EXPECT_EQ(Payload(buffer, len), "0123");
    len = 16;
    // The remaining bytes are already waiting, so even the unlimited wait returns with them at
    // once.
    EXPECT_EQ(open.port.Read(buffer.data(), &len, -1, -1), 1);
    EXPECT_EQ(Payload(buffer, len), "456789");
}

TEST(TZeltoSerial, InvalidArgumentsAndClosedPort) {
    TestLogCapture log;
    TZeltoSerial port;
    char buffer[4];
    int len = 4;
    // On a closed port, every call fails except Flush, which still returns 1. Both spellings of
    // the not-open message are expected in the log.
    EXPECT_EQ(port.HasDataToRead(), 0);
    EXPECT_EQ(port.Read(buffer, &len, 0, 0), 0);
    EXPECT_EQ(port.ReadPacketScape(buffer, &len, -1, 0), 0);  // returns at once on a closed port
    EXPECT_EQ(port.Write("x", 1), 0);
    EXPECT_EQ(port.Flush(1, 0), 1);
    EXPECT_EQ(port.Close(), 0);
    EXPECT_TRUE(log.Contains("Serial Nao Aberta\n"));
    EXPECT_TRUE(log.Contains("Serial não aberta\n"));

    OpenPort open;
    len = 0;
    // A length of 0, a null buffer or a null length are each refused while the port stays open.
    EXPECT_EQ(open.port.Read(buffer, &len, 0, 0), 0);
    EXPECT_EQ(open.port.ReadPacketScape(nullptr, &len, 0, 0), 0);
    EXPECT_EQ(open.port.Read(buffer, nullptr, 0, 0), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, lenBuffRead="));
    EXPECT_EQ(open.port.Write(nullptr, 3), 0);
    EXPECT_EQ(open.port.Write("x", 0), 0);
    // A null buffer and a zero length both fail, and only the null-buffer call's parameters appear
    // in this expected line.
    EXPECT_TRUE(log.Contains("Parametros invalidos, buffSend=[(nil)] lenBuffSend=[3]\n"));
    EXPECT_EQ(open.port.IsOpen(), 1);
}

TEST(TZeltoSerial, OpenIsExclusiveRawAndFollowsTheBaudRule) {
    TestLogCapture log;
    TestPty pty;
    TZeltoSerial first;
    TZeltoSerial second;
    ASSERT_EQ(first.Open(pty.Path.c_str(), 115200, 0, 1), 1);
    EXPECT_EQ(second.Open(pty.Path.c_str(), 115200, 0, 1), 0);
    EXPECT_TRUE(
        log.Contains(("Falha na CreateFileA, portName=[" + pty.Path + "] GetLastError=[16]\n").c_str()));
    // Opening a port that is already open fails and closes it. This releases the device, so the
    // second port can then open it.
    EXPECT_EQ(first.Open(pty.Path.c_str(), 115200, 0, 1), 0);  // already open: fails and closes
    EXPECT_EQ(first.IsOpen(), 0);
    EXPECT_EQ(second.Open(pty.Path.c_str(), 115200, 0, 1), 1);
    second.Close();

    struct Case {
        int baud;
        int lineSettings;
        speed_t expected;
    };
    const Case cases[] = {
        {1200, 1, B1200}, {9600, 1, B9600}, {4800, 1, B115200}, {115200, 1, B115200},
        {0, 1, B115200},  {9600, 0, B2400},  // without line settings the speed stays as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        // Sets a non-raw state (2400 baud, parity, two stop bits, echo, canonical input), so each
        // Open has something to clear.
        termios before = pty.Settings();
        cfsetspeed(&before, B2400);
        before.c_cflag |= PARENB | CSTOPB;
        before.c_lflag |= ECHO | ICANON;
        ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &before), 0);
        TZeltoSerial port;
        ASSERT_EQ(port.Open(pty.Path.c_str(), c.baud, 0, c.lineSettings), 1);
        const termios t = pty.Settings();
        EXPECT_EQ(cfgetospeed(&t), c.expected);
        // Raw input, output and 8-bit characters are required in every case. Parity and stop bits
        // are cleared only with line settings.
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        if (c.lineSettings != 0) {
            EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        }
    }
}

TEST(TZeltoSerial, OpenFailures) {
    TestLogCapture log;
    TestPty pty;
    // The pid in the name keeps parallel runs from sharing the file.
    const std::string file = std::string(::testing::TempDir()) + "/not_a_tty_" + std::to_string(getpid());
    std::ofstream(file) << "x";
    // Port number 7 resolves through this variable to the pseudo-terminal. Port 0 has no such
    // entry and fails with 2, which is ENOENT.
    ASSERT_EQ(setenv("ZELTO_SERIAL_PORT7", pty.Path.c_str(), 1), 0);
    struct Case {
        std::function<int(TZeltoSerial&)> open;
        int result;
        std::string logged;
    };
    const Case cases[] = {
        {[&](TZeltoSerial& p) { return p.Open(7, 115200, 0, 1); }, 1, ""},
        {[&](TZeltoSerial& p) { return p.Open(0, 115200, 0, 1); }, 0,
         "Falha na CreateFileA, portNumber=[0] GetLastError=[2]\n"},
        {[&](TZeltoSerial& p) { return p.Open("/nonexistent/tty", 115200, 0, 0); }, 0,
         "Falha na CreateFileA, portName=[/nonexistent/tty] GetLastError=[2]\n"},
        {[&](TZeltoSerial& p) { return p.Open(file.c_str(), 115200, 0, 0); }, 0,
         "Falha na GetCommState, portName=[" + file + "] GetLastError=[25]\n"},
        {[&](TZeltoSerial& p) { return p.Open(static_cast<const char*>(nullptr), 115200, 0, 0); }, 0,
         "Falha na CreateFileA, portName=[] GetLastError=[2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        TZeltoSerial port;
        EXPECT_EQ(c.open(port), c.result);
        EXPECT_EQ(port.IsOpen(), c.result);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.Contains(c.logged.c_str())) << log.Text();
        }
    }
    // The open failure is a warning of its own channel; the state failure an error.
    EXPECT_TRUE(log.Contains("[DBWARN]:Falha na CreateFileA"));
    EXPECT_TRUE(log.Contains("[DBERRO]:Falha na GetCommState"));
    unsetenv("ZELTO_SERIAL_PORT7");
    std::remove(file.c_str());
}

TEST(TZeltoSerial, WriteSendsEveryByteInOrder) {
    OpenPort open;
    std::string data(1 << 20, 0);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    // The line holds far less than this: the write goes out in many pieces as the device reads.
    std::thread device([&] { received = open.pty.Receive(data.size()); });
    EXPECT_EQ(open.port.Write(data.data(), static_cast<int>(data.size())), 1);
    device.join();
    // Compares with == so that a failure reports the sizes instead of printing a megabyte.
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";
}

TEST(TZeltoSerial, WriteThatCannotMoveFailsAndClosesThePort) {
    TestLogCapture log;
    OpenPort open;
    // Nobody reads the other end: once the line is full, no byte moves any more.
    std::string data(1 << 20, 'x');
    // The write gives up with ETIMEDOUT, shown as 0x6E in the message, closes the port and logs
    // the full length of 1048576.
    EXPECT_EQ(open.port.Write(data.data(), static_cast<int>(data.size())), 0);
    EXPECT_EQ(open.port.IsOpen(), 0);
    EXPECT_TRUE(log.Contains("Falha na WriteFile, GetLastErrorMessage=[0x0000006E: Connection timed out]"))
        << log.Text();
    EXPECT_TRUE(log.Contains(" lenBuffSend=[1048576]\n"));
}

TEST(TZeltoSerial, LineFaultClosesThePortUnderAWaitingRead) {
    struct Case {
        const char* name;
        // A member pointer with the shared signature lets one loop drive both reads.
        int (TZeltoSerial::*read)(void*, int*, int, int);
        const char* logged;
    };
    const Case cases[] = {
        {"Read", &TZeltoSerial::Read, "Falha na ReadFile, GetLastError=[9]\n"},
        {"ReadPacketScape", &TZeltoSerial::ReadPacketScape, "Falha na Read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        OpenPort open;
        int result = -1;
        const auto start = Clock::now();
        std::thread reader([&] {
            char b[8];
            int len = 8;
            result = (open.port.*c.read)(b, &len, kGenerousS, 0);
        });
        // Waits until the reader holds the lock inside its read, so the device goes away during
        // the wait and not before it starts.
        ASSERT_TRUE(WaitUntilHeldElsewhere(open.port));
        // The device goes away, as an unplugged adapter does.
        open.pty.CloseMaster();
        reader.join();
        // Ending well before the 20-second limit shows the fault ended the read.
        EXPECT_LT(SecondsSince(start), kGenerousS / 2);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(open.port.IsOpen(), 0);
        EXPECT_TRUE(log.Contains("Erro na ClearCommError result=[1] retErrors=[")) << log.Text();
        EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
}

TEST(TZeltoSerial, CloseFromAnotherThreadEndsAWaitWithoutLimit) {
    OpenPort open;
    int result = -1;
    std::thread reader([&] {
        char b[8];
        int len = 8;
        // -1 and -1 place no limit on the wait.
        result = open.port.ReadPacketScape(b, &len, -1, -1);
    });
    ASSERT_TRUE(WaitUntilHeldElsewhere(open.port));
    // Close from this thread must succeed while the reader waits, and the reader then returns 0.
    EXPECT_EQ(open.port.Close(), 1);
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(open.port.IsOpen(), 0);
}

TEST(TZeltoSerial, WaitDataToReadEndsOnInputCloseLimitOrFault) {
    TZeltoSerial closed;
    // A closed port returns 0 at once, even with no limit.
    EXPECT_EQ(closed.WaitDataToRead(-1, -1), 0);  // nothing to wait for

    OpenPort open;
    // 0 seconds and 20 ms with no input gives 0.
    EXPECT_EQ(open.port.WaitDataToRead(0, 20), 0);
    // Each way a wait without limit can end, made from another thread while it waits.
    struct Case {
        const char* name;
        std::function<void(OpenPort&)> end;
        int result;
        int openAfter;
    };
    // Input returns 1 and leaves the port open. Close returns 0 and closes it. Cancel returns 0
    // but keeps it open. A line fault returns 1 and closes it.
    const Case cases[] = {
        {"input", [](OpenPort& o) { o.pty.Send("x"); }, 1, 1},
        {"close", [](OpenPort& o) { o.port.Close(); }, 0, 0},
        {"cancel", [](OpenPort& o) { o.port.CancelWait(); }, 0, 1},
        {"line fault", [](OpenPort& o) { o.pty.CloseMaster(); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPort o;
        int result = -1;
        std::thread waiter([&] { result = o.port.WaitDataToRead(-1, -1); });
        ASSERT_TRUE(WaitUntilHeldElsewhere(o.port));
        c.end(o);
        waiter.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(o.port.IsOpen(), c.openAfter);
    }
}

TEST(TZeltoSerial, EventsAfterOpenWriteReadAndClose) {
    struct Event {
        int code;
        std::string data;
    };
    // Static because the callback captures nothing, so it can only reach storage of this kind.
    static std::vector<Event> events;
    events.clear();
    TestPty pty;
    TZeltoSerial port;
    port.FuncEvent = [](TZeltoSerial*, int code, const void* data, int len) {
        events.push_back({code, data != nullptr ? std::string(static_cast<const char*>(data), len) : ""});
    };
    ASSERT_EQ(port.Open(pty.Path.c_str(), 115200, 0, 1), 1);
    ASSERT_EQ(port.Write("abc", 3), 1);
    ASSERT_TRUE(pty.Send("xy"));
    char buffer[8];
    int len = 8;
    ASSERT_EQ(port.Read(buffer, &len, kGenerousS, 0), 1);
    ASSERT_EQ(port.Close(), 1);
    // Exactly four events: open, write with "abc", read with "xy", close.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].code, SERIAL_EVENT_OPEN);
    EXPECT_EQ(events[1].code, SERIAL_EVENT_WRITE);
    EXPECT_EQ(events[1].data, "abc");
    EXPECT_EQ(events[2].code, SERIAL_EVENT_READ);
    EXPECT_EQ(events[2].data, "xy");
    EXPECT_EQ(events[3].code, SERIAL_EVENT_CLOSE);

    // Without line settings there is no open event.
    events.clear();
    // Reopening the same port object without line settings produces no open event.
    ASSERT_EQ(port.Open(pty.Path.c_str(), 115200, 0, 0), 1);
    EXPECT_TRUE(events.empty());
}

// Packets are taken from the read-ahead block in runs: the read events still hand over every byte a
// packet read took, in order, and none beyond the packet's end.
TEST(TZeltoSerial, PacketReadsReportExactlyTheBytesTheyTook) {
    static std::string seen;
    seen.clear();
    OpenPort open;
    open.port.FuncEvent = [](TZeltoSerial*, int code, const void* data, int len) {
        if (code == SERIAL_EVENT_READ)
            seen.append(static_cast<const char*>(data), static_cast<size_t>(len));
    };
    // The first run holds the noise "ab" and the escape byte, and the read event must report all
    // of them. The trailing "\x02thr" is never taken, so it must never be reported.
    const std::string first = "ab\x02one\x1B\x03\x03"s;
    const std::string second = "\x02two\x03"s;
    ASSERT_TRUE(open.pty.Send(first + second + "\x02thr"));
    std::vector<char> buffer(16, 0);
    int len = 16;
    ASSERT_EQ(open.port.ReadPacketScape(buffer.data(), &len, kGenerousS, 0), 1);
    EXPECT_EQ(Payload(buffer, len), "one\x03"s);
    EXPECT_EQ(seen, first);
    len = 16;
    ASSERT_EQ(open.port.ReadPacketScape(buffer.data(), &len, kGenerousS, 0), 1);
    EXPECT_EQ(Payload(buffer, len), "two");
    EXPECT_EQ(seen, first + second);
}

TEST(TZeltoSerial, FlushDropsTheWaitingInputOnly) {
    OpenPort open;
    ASSERT_TRUE(open.pty.Send("stale"));
    ASSERT_TRUE(WaitForInput(open.port));
    // Flush with 0 as its first argument keeps the waiting input; with 1 it drops it, and a packet
    // sent afterwards still reads cleanly.
    EXPECT_EQ(open.port.Flush(0, 0), 1);
    EXPECT_EQ(open.port.HasDataToRead(), 1);
    EXPECT_EQ(open.port.Flush(1, 0), 1);
    EXPECT_EQ(open.port.HasDataToRead(), 0);
    ASSERT_TRUE(open.pty.Send("\x02new\x03"));
    char buffer[8];
    int len = 8;
    ASSERT_EQ(open.port.ReadPacketScape(buffer, &len, kGenerousS, 0), 1);
    EXPECT_EQ(std::string(buffer, len), "new");
}

TEST(TZeltoSerial, ListsPresentPortsAndExtraPaths) {
    TestLogCapture log;
    TestPty pty;
    TZeltoSerial holder;
    ASSERT_EQ(holder.Open(pty.Path.c_str(), 115200, 0, 0), 1);  // held by someone else: still listed
    // Colon-separated extra paths: the pseudo-terminal, a missing device and the pseudo-terminal
    // again. The missing one is dropped and the repeated one appears once, as the last line.
    const std::string extra = pty.Path + ":/nonexistent/tty:" + pty.Path;
    ASSERT_EQ(setenv("ZELTO_SERIAL_EXTRA", extra.c_str(), 1), 0);
    TZeltoSerial port;
    TZeltoMemory list;
    ASSERT_EQ(port.GetListPort(&list), 1);
    std::vector<std::string> lines;
    list.FirstLine();
    // Collects each line by its length.
    for (TZeltoMemory line; list.GetLine(&line) == 1; list.NextLine())
        lines.emplace_back(line.GetText(), line.LenFileData);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), pty.Path);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), pty.Path), 1);
    for (const std::string& line : lines) {
        // Every line other than the pseudo-terminal must have one of the system serial prefixes.
        const bool system = line.rfind("/dev/ttyS", 0) == 0 || line.rfind("/dev/ttyUSB", 0) == 0 ||
                            line.rfind("/dev/ttyACM", 0) == 0 || line.rfind("/dev/ttyAMA", 0) == 0;
        EXPECT_TRUE(system || line == pty.Path) << line;
    }

    TZeltoList entries;
    // The overload that also fills a list must give the same entries in the same order as the text
    // lines.
    ASSERT_EQ(port.GetListPort(&list, &entries), 1);
    ASSERT_EQ(entries.Count, lines.size());
    for (uint32_t i = 0; i < entries.Count; i++)
        EXPECT_STREQ(static_cast<const char*>(entries.GetItem(i)), lines[i].c_str());

    EXPECT_EQ(port.GetListPort(nullptr), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, retListPort=[(nil)]\n"));
    unsetenv("ZELTO_SERIAL_EXTRA");
}

TEST(TZeltoSerialLog, LogWritesColouredLinesOnItsPort) {
    TestLogCapture log;  // a memory output first, to see what the serial output cannot show
    TestPty pty;
    ASSERT_EQ(setenv("ZELTO_SERIAL_PORT3", pty.Path.c_str(), 1), 0);
    TDebugSetup setup{};
    setup.TypeOut = DBG_OUT_SERIAL;
    setup.HeadInfo = 0x01;
    setup.Level = 0xF000010F;
    setup.Flush = 1;
    // 0x103 has the low byte 3, so the output opens ZELTO_SERIAL_PORT3, the pseudo-terminal.
    setup.SerPort = 0x103;  // only the low byte names the port
    TZeltoDebugConfig* output = g_Debug->Config_Add(&setup);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->Active, 1);
    const termios t = pty.Settings();
    // The log output opens its port at 115200.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));

    showDEBUG(DBG_HEAD_MAIN, __FILE__, "F", 1, "<%s>\n", "F");
    showDEBUG(DBG_ERROR, __FILE__, "F", 2, "erro\n");
    // Each level has its own colour prefix, and every line ends with "\n\r" on the port.
    const std::string expected = "\x1b[0;35m[DBHEAD]: <F>\n\r\x1b[0;31m[DBERRO]:  erro\n\r";
    EXPECT_EQ(pty.Receive(expected.size()), expected);

    // The port goes away: the output falls silent, and its failure is told on the other outputs.
    pty.CloseMaster();
    showDEBUG(DBG_ERROR, __FILE__, "F", 3, "perdida\n");
    EXPECT_EQ(output->Active, 0);
    EXPECT_TRUE(log.Contains("Falha na WriteFile")) << log.Text();
    // Later messages still succeed and reach the remaining outputs.
    EXPECT_EQ(showDEBUG(DBG_ERROR, __FILE__, "F", 4, "depois\n"), 1);
    EXPECT_TRUE(log.Contains("depois\n"));

    // Port 200 has no mapping, so the output is added but stays inactive, with the open failure
    // logged.
    setup.SerPort = 200;  // no such device
    TZeltoDebugConfig* missing = g_Debug->Config_Add(&setup);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Active, 0);
    EXPECT_TRUE(log.Contains("Falha na CreateFileA, portNumber=[200] GetLastError=[2]\n"));
    unsetenv("ZELTO_SERIAL_PORT3");
}
