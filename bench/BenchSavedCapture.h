// Benchmark helper: a saved capture of Count readings in a file of its own, written once per process
// and size into a folder removed at the end; the figures vary as a sensor's do, with rare spikes.
#pragma once

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "BenchHome.h"

inline const std::string& BenchSavedCapture(int64_t Count) {
    static BenchHome home;
    static std::map<int64_t, std::string> made;
    auto found = made.find(Count);
    if (found != made.end())
        return found->second;
    const std::string path = home.path + "/capture-" + std::to_string(Count) + ".csv";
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
        const int64_t current = (i / 500) % 2 != 0 ? 1800 + noise % 40 : 12 + noise % 5;
        number(i, ';');
        block += "13/12/2026 10:00:00;";
        number(i * 2, ';');
        number(noise % 100000 == 0 ? 4900 : current, ';');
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
    return made.emplace(Count, path).first->second;
}
