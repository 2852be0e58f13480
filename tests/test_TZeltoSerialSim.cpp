// The simulated sensor device, driven through the serial port as the capture tool drives a device:
// acknowledgements, reading records, the record file, and how the simulator ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SensorSimProcess.h"
#include "TZeltoSerial.h"

namespace {

constexpr int kGenerousS = 10;
const std::string kAck = "KAVIX-SDC:OK";

std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + name + "_" + std::to_string(getpid());
}

// One reading record as the device sent it; the simulator numbers its records in the unused bytes.
struct Reading {
    uint64_t seq;
    unsigned fundo, corrente, tensao, digital1, digital2;
    bool operator==(const Reading&) const = default;
};

Reading Decode(const uint8_t* r) {
    auto u16 = [&](int at) { return static_cast<unsigned>(r[at] | r[at + 1] << 8); };
    return {u16(6) | static_cast<uint64_t>(r[10]) << 16, u16(0), u16(2), u16(4), r[8], r[9]};
}

std::vector<Reading> ReadRecordFile(const std::string& path) {
    std::vector<Reading> readings;
    std::ifstream in(path);
    Reading r{};
    while (in >> r.seq >> r.fundo >> r.corrente >> r.tensao >> r.digital1 >> r.digital2)
        readings.push_back(r);
    return readings;
}

std::string Packet(TZeltoSerial& port, int seconds = kGenerousS, int milliseconds = 0) {
    char buffer[30] = {};
    int len = sizeof(buffer);
    if (port.ReadPacketScape(buffer, &len, seconds, milliseconds) == 0)
        return "";
    return std::string(buffer, static_cast<size_t>(len));
}

bool Send(TZeltoSerial& port, const std::string& record) {
    return port.Write(record.data(), static_cast<int>(record.size())) == 1;
}

// Opens the simulator's port and sends the start command.
testing::AssertionResult Start(const SensorSimProcess& sim, TZeltoSerial& port, uint16_t periodMs = 0) {
    if (sim.Path.empty())
        return testing::AssertionFailure() << "the simulator did not start";
    if (port.Open(sim.Path.c_str(), 115200, 0, 1) == 0)
        return testing::AssertionFailure() << "cannot open " << sim.Path;
    if (!Send(port, SensorSimProcess::Command(0, periodMs)))
        return testing::AssertionFailure() << "cannot send the start command";
    return testing::AssertionSuccess();
}

}  // namespace

TEST(TZeltoSerialSim, StartAndStopAreAcknowledged) {
    SensorSimProcess sim({"--full-scale", "1000", "--wave", "square"});
    TZeltoSerial port;
    ASSERT_TRUE(Start(sim, port, 5));
    EXPECT_EQ(Packet(port, 1, 0), kAck);
    for (int i = 0; i < 3; i++) {
        const std::string reading = Packet(port);
        ASSERT_EQ(reading.size(), 11u);
        const Reading r = Decode(reinterpret_cast<const uint8_t*>(reading.data()));
        EXPECT_EQ(r.seq, static_cast<uint64_t>(i + 1));
        EXPECT_EQ(r.fundo, 1000u);
        EXPECT_LT(r.corrente, 1000u);
        EXPECT_LT(r.tensao, 1000u);
    }

    // Readings already on their way may come before the acknowledgement; after it, none.
    ASSERT_TRUE(Send(port, SensorSimProcess::Command(255, 5)));
    std::string packet;
    for (int i = 0; i < 100 && packet != kAck; i++)
        packet = Packet(port);
    EXPECT_EQ(packet, kAck);
    EXPECT_EQ(Packet(port, 0, 300), "");

    // Closing the port ends the simulator.
    port.Close();
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(TZeltoSerialSim, NothingIsLostAtFullSpeedThroughNoise) {
    const std::string record = TempPath("sim_record.txt");
    constexpr uint64_t kCount = 3000;
    SensorSimProcess sim({"--fast", "--noise", "--invalid-every", "7", "--count", std::to_string(kCount),
                          "--record", record, "--wave", "sine", "--seed", "5"});
    TZeltoSerial port;
    ASSERT_TRUE(Start(sim, port));
    ASSERT_EQ(Packet(port), kAck);

    std::vector<Reading> received;
    for (uint64_t i = 0; i < kCount; i++) {
        const std::string reading = Packet(port);
        ASSERT_EQ(reading.size(), 11u) << "reading " << i + 1;
        received.push_back(Decode(reinterpret_cast<const uint8_t*>(reading.data())));
    }
    EXPECT_EQ(Packet(port, 0, 300), "");  // the count is reached: no more
    port.Close();
    ASSERT_EQ(sim.Wait(), 0);

    const std::vector<Reading> sent = ReadRecordFile(record);
    ASSERT_EQ(sent.size(), kCount);
    EXPECT_TRUE(sent == received);
    for (const Reading& r : received) {
        // Every seventh record is invalid: its current sample is not below full scale.
        EXPECT_EQ(r.corrente >= r.fundo, r.seq % 7 == 0) << r.seq;
        EXPECT_LT(r.tensao, r.fundo);
    }
    std::remove(record.c_str());
}

TEST(TZeltoSerialSim, WithoutAcknowledgementReadingsStillFlow) {
    SensorSimProcess sim({"--no-ack", "--fast"});
    TZeltoSerial port;
    ASSERT_TRUE(Start(sim, port));
    EXPECT_EQ(Packet(port, 1, 0).size(), 11u);
}

TEST(TZeltoSerialSim, LinkAndTermination) {
    const std::string link = TempPath("sim_link");
    std::remove(link.c_str());
    ASSERT_EQ(symlink("/nonexistent", link.c_str()), 0);  // a stale link is replaced
    {
        SensorSimProcess sim({"--link", link});
        ASSERT_FALSE(sim.Path.empty());
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof(target) - 1), 0);
        EXPECT_EQ(sim.Path, target);
        TZeltoSerial port;  // the link opens the device
        EXPECT_EQ(port.Open(link.c_str(), 115200, 0, 1), 1);
        sim.Signal(SIGTERM);
        EXPECT_EQ(sim.Wait(), 0);
    }
    struct stat gone {};
    EXPECT_NE(lstat(link.c_str(), &gone), 0);  // removed on the way out

    // Something that is not a link is never replaced.
    std::ofstream(link) << "keep";
    SensorSimProcess refused({"--link", link});
    EXPECT_TRUE(refused.Path.empty());
    EXPECT_EQ(refused.Wait(), 1);
    std::ifstream kept(link);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "keep");
    std::remove(link.c_str());
}

// A device left plugged in: every opening of the port gets a working device, readings numbered on.
TEST(TZeltoSerialSim, KeepServesTheNextOpeningAfterAClose) {
    SensorSimProcess sim({"--keep", "--fast"});
    uint64_t lastSeq = 0;
    for (int opening = 0; opening < 3; opening++) {
        SCOPED_TRACE("opening " + std::to_string(opening));
        TZeltoSerial port;
        ASSERT_TRUE(Start(sim, port));
        // Readings sent just before the last close may still be on their way, as many as the terminal
        // holds (up to 64 KiB: thousands when the simulator runs on while the machine is busy); then
        // the acknowledgement.
        std::string packet;
        for (size_t bytes = 0; bytes < 256 * 1024 && packet != kAck; bytes += packet.size()) {
            packet = Packet(port);
            if (packet.empty())
                break;
        }
        ASSERT_EQ(packet, kAck);
        const std::string reading = Packet(port);
        ASSERT_EQ(reading.size(), 11u);
        const uint64_t seq = Decode(reinterpret_cast<const uint8_t*>(reading.data())).seq;
        EXPECT_GT(seq, lastSeq);
        lastSeq = seq;
        port.Close();  // without a stop command, as an unplugged cable leaves it
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(TZeltoSerialSim, BadOptionsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--wave", "triangle"},
        {"--full-scale", "0"},
        {"--full-scale", "65536"},
        {"--count", "-1"},
        {"--count"},
        {"--seed", "1x"},
        {"--bogus"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        SensorSimProcess sim(args);
        EXPECT_TRUE(sim.Path.empty());
        EXPECT_EQ(sim.Wait(), 2);
    }
}
