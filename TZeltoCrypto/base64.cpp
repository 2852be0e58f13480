/*
 * Encodes and decodes Base64 by table lookup in both directions: the alphabet string maps 6-bit
 * values to characters, and kValues, built from it at compile time, maps characters back. Each
 * function first works out the output length and, when Output is null, returns only that length,
 * so a caller can size a buffer with one call and fill it with a second.
 */
#include "base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> MakeValues() {
    std::array<uint8_t, 256> values{};
    // The loop stops at 64, so the string's terminating zero never becomes an entry; every other
    // character keeps the 0 of the value-initialised array.
    for (uint8_t v = 0; v < 64; v++)
        values[static_cast<uint8_t>(kAlphabet[v])] = v;
    return values;
}

constexpr std::array<uint8_t, 256> kValues = MakeValues();

uint32_t Value(char c) {
    return kValues[static_cast<uint8_t>(c)];
}

}  // namespace

uint32_t base64_Encode(const void* Input, uint32_t LenInput, char* Output) {
    // 4 * ceil(n / 3) must fit the 32-bit result.
    if (Input == nullptr || LenInput == 0 || LenInput > 3221225469u)
        return 0;
    // Example: 5 input bytes give (5 + 2) / 3 * 4 = 8 characters, with the second group padded by
    // one "=".
    const uint32_t lenOutput = (LenInput + 2) / 3 * 4;
    if (Output == nullptr)
        return lenOutput;
    const auto* in = static_cast<const uint8_t*>(Input);
    for (uint32_t i = 0, o = 0; i < LenInput; i += 3, o += 4) {
        const uint32_t left = LenInput - i;
        // Bytes past the end of the input are taken as 0 rather than read; a left of 1 or 2 marks
        // the short last group.
        const uint32_t group = (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{in[i + 2]} : 0);
        Output[o] = kAlphabet[(group >> 18) & 63];
        Output[o + 1] = kAlphabet[(group >> 12) & 63];
        Output[o + 2] = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        Output[o + 3] = left > 2 ? kAlphabet[group & 63] : '=';
    }
    return lenOutput;
}

uint32_t base64_Decode(const char* Input, uint32_t LenInput, uint8_t* Output) {
    if (Input == nullptr || LenInput == 0 || LenInput % 4 != 0)
        return 0;
    uint32_t lenOutput = LenInput / 4 * 3;
    // Example: "TWE=" gives 4 / 4 * 3 = 3, minus 1 for the final "=", so 2 bytes.
    lenOutput -= (Input[LenInput - 1] == '=') + (Input[LenInput - 2] == '=');
    if (Output == nullptr)
        return lenOutput;
    for (uint32_t i = 0, o = 0; i < LenInput; i += 4) {
        const uint32_t group = (Value(Input[i]) << 18) | (Value(Input[i + 1]) << 12) |
                               (Value(Input[i + 2]) << 6) | Value(Input[i + 3]);
        // The o < lenOutput test keeps the last group from writing the bytes that stand for "="
        // padding.
        for (int shift = 16; shift >= 0 && o < lenOutput; shift -= 8)
            Output[o++] = static_cast<uint8_t>(group >> shift);
    }
    return lenOutput;
}
