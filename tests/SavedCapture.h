// Test helper: a capture as the capture run saves it, made up reading by reading with random
// figures, and kept beside its CSV text so that a test can work its figures out on its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

struct SavedReading {
    int64_t ms;
    int32_t corrente;
    uint32_t tensao;
    int digital1;
    int digital2;
};

struct SavedCapture {
    std::vector<SavedReading> readings;
    std::string csv;

    // One line as the capture run writes it; Number is the reading's number in its capture.
    static std::string Line(size_t Number, const SavedReading& R, const char* Date = "13/12/2026 10:00:00") {
        char line[128];
        std::snprintf(line, sizeof(line), "%zu;%s;%lld;%d;%u;%d;%d\n", Number, Date,
                      static_cast<long long>(R.ms), R.corrente, R.tensao, R.digital1, R.digital2);
        return line;
    }

    // Count readings 1 to 20 ms apart, the current anywhere in ±20000 mA with rare spikes, the voltage
    // 1 to 5000 mV (0 when the voltage is not read).
    static SavedCapture Random(size_t Count, uint32_t Seed, bool LerTensao = true) {
        std::mt19937 random(Seed);
        std::uniform_int_distribution<int> step(1, 20);
        std::uniform_int_distribution<int32_t> current(-20000, 20000);
        std::uniform_int_distribution<uint32_t> voltage(1, 5000);
        std::uniform_int_distribution<int> spike(0, 999);
        SavedCapture capture;
        int64_t ms = 0;
        for (size_t i = 0; i < Count; i++) {
            SavedReading r{ms, current(random) / 10, LerTensao ? voltage(random) : 0, spike(random) % 2,
                           spike(random) % 3 == 0};
            if (spike(random) == 0)
                r.corrente = current(random);
            capture.readings.push_back(r);
            capture.csv += Line(i, r);
            ms += step(random);
        }
        return capture;
    }
};
