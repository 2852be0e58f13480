// Hexadecimal text of a 32-byte digest, the conversion the crypto facade and the web reports make
// for every hash: from the rotating pool, against a fresh block and printf-style digits per
// conversion in the same run. The ratio of the two items_per_second figures is the result.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "TZeltoRotPadroes.h"

namespace {

constexpr uint32_t kDigest = 32;

const uint8_t* Digest() {
    static uint8_t bytes[kDigest];
    for (uint32_t i = 0; i < kDigest; i++)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

void BM_HexAsciiPool(benchmark::State& state) {
    const uint8_t* digest = Digest();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZTRP.CharToHexAscii(digest, kDigest));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HexAsciiPool);

void BM_HexAsciiMallocReference(benchmark::State& state) {
    const uint8_t* digest = Digest();
    for (auto _ : state) {
        auto* text = static_cast<char*>(std::calloc(kDigest * 2 + 1, 1));
        for (uint32_t i = 0; i < kDigest; i++)
            std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HexAsciiMallocReference);

}  // namespace
