// Benchmark helper: a saved capture of Count readings in a file of its own, written once per process
// and shape into a folder removed at the end; the figures vary as a sensor's do: a current that
// steps between a low and a high level every Level readings, with noise and a spike about once
// every SpikeEvery readings.
#pragma once

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "BenchHome.h"

// The shape of the captures the benchmarks read unless they ask for another.
constexpr int64_t kBenchLevel = 500;
constexpr uint32_t kBenchSpikeEvery = 100000;

inline const std::string& BenchSavedCapture(int64_t Count, int64_t Level = kBenchLevel,
                                            uint32_t SpikeEvery = kBenchSpikeEvery) {
    static BenchHome home;
    static std::map<std::tuple<int64_t, int64_t, uint32_t>, std::string> made;
    const auto key = std::make_tuple(Count, Level, SpikeEvery);
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    const std::string path = home.path + "/capture-" + std::to_string(Count) + "-" + std::to_string(Level) +
                             "-" + std::to_string(SpikeEvery) + ".csv";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::mt19937 random(7);
    std::string block;
    char digits[16];
    const auto number = [&](int64_t Value, char After) {
        block.append(digits, std::to_chars(digits, digits + sizeof(digits), Value).ptr);
        block.push_back(After);
    };
    for (int64_t i = 0; i < Count; i++) {
        const uint32_t noise = random();
        const int64_t current = (i / Level) % 2 != 0 ? 1800 + noise % 40 : 12 + noise % 5;
        number(i, ';');
        block += "13/12/2026 10:00:00;";
        number(i * 2, ';');
        number(noise % SpikeEvery == 0 ? 4900 : current, ';');
        number(3300 - current / 20, ';');
        number((i / 700) % 2, ';');
        number(0, '\n');
        if (block.size() > (1 << 20)) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), out);
    std::fclose(out);
    return made.emplace(key, path).first->second;
}
