// Hexadecimal and byte-string helpers shared by the crypto tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Reads the text two digits at a time, so a lone trailing digit in an odd-length string is
// ignored.
inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t len) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; i++) {
        // High nibble first, then low: 0xA5 gives "a" then "5".
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

inline std::string ToHex(const Bytes& data) {
    return ToHex(data.data(), data.size());
}

inline Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Deterministic per test, so a failure can be replayed.
inline Bytes RandomBytes(std::mt19937& rng, size_t len) {
    Bytes out(len);
    // Each byte takes the low 8 bits of its own draw, so the same seed and length give the same
    // bytes.
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}
