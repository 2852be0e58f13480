// Test helper: a sensor device played by the test on a pseudo-terminal, for what the simulator does
// not do (silence, packets of any length, exact bytes). It records every 7-byte command, answers
// each with the acknowledgement unless told to stay silent, and after a start command sends the
// bytes queued for it. It runs on its own thread until the port side closes or the object ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPty.h"

class FakeSensorDevice {
  public:
    explicit FakeSensorDevice(bool Acknowledge = true) : acknowledge(Acknowledge) {
        thread = std::thread([this] { Serve(); });
    }
    ~FakeSensorDevice() {
        stop = true;
        thread.join();
    }
    FakeSensorDevice(const FakeSensorDevice&) = delete;
    FakeSensorDevice& operator=(const FakeSensorDevice&) = delete;

    // A packet in the device's framing: STX, the payload with STX, ETX and ESC escaped, ETX.
    static std::string Frame(const std::string& payload) {
        std::string framed(1, '\x02');
        for (char c : payload) {
            if (c == '\x02' || c == '\x03' || c == '\x1b')
                framed += '\x1b';
            framed += c;
        }
        return framed + '\x03';
    }
    // A reading record's payload; the unused bytes hold a marker.
    static std::string Reading(uint16_t fundo, uint16_t corrente, uint16_t tensao, uint8_t digital1,
                               uint8_t digital2) {
        auto le = [](uint16_t v) {
            return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        };
        return le(fundo) + le(corrente) + le(tensao) + "\xAA\xBB" + static_cast<char>(digital1) +
               static_cast<char>(digital2) + "\xCC";
    }

    // Bytes sent right after the acknowledgement of the next start command.
    void AfterStart(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        afterStart = bytes;
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> lock(mutex);
        return commands;
    }
    // Whether the port side has closed after having spoken to the device.
    bool Closed() const { return closed; }
    // Waits (bounded) until the port side closes.
    bool WaitClosed() {
        for (int i = 0; i < 3000 && !closed; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return closed;
    }

    TestPty pty;

  private:
    void Serve() {
        std::string pending;
        while (!stop && !closed) {
            pollfd fd{pty.master, POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0)
                continue;
            char block[256];
            const ssize_t n = read(pty.master, block, sizeof(block));
            // Without a port on the other side the terminal reports a hang-up; after the first
            // command that is the port closing.
            if (n <= 0) {
                closed = !Commands().empty();
                if (!closed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pending.append(block, static_cast<size_t>(n));
            for (; pending.size() >= 7; pending.erase(0, 7))
                Answer(pending.substr(0, 7));
        }
    }
    void Answer(const std::string& command) {
        std::string reply = acknowledge ? Frame("KAVIX-SDC:OK") : "";
        {
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back(command);
            if (command[0] == 0)
                reply += afterStart;
        }
        if (!reply.empty())
            pty.Send(reply);
    }

    const bool acknowledge;
    std::atomic<bool> stop{false};
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::vector<std::string> commands;
    std::string afterStart;
    std::thread thread;
};
