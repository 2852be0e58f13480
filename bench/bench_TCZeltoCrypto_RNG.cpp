// CZeltoRNG_Random against OpenSSL's CTR-DRBG through EVP_RAND (AES-128, derivation function, the
// same reseed interval) in the same run, bytes per second for a short request, one chunk and a
// large request. Ours generates every chunk twice, as its byte stream requires.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "TCZeltoCrypto_RNG.h"

namespace {

// Turns the iteration count into a throughput figure: iterations times the request size, e.g.
// 2,000 iterations of 1024 bytes give 2,048,000 bytes, which the library divides by the run's
// time. It runs after the timing loop, when iterations() is final.
void CountBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RNG_Random(benchmark::State& state) {
    static uint8_t entropy[64];
    // The seed bytes are filled the same way on every call, so each run starts the generator from
    // identical input.
    for (uint32_t i = 0; i < sizeof(entropy); i++)
        entropy[i] = static_cast<uint8_t>(i * 37 + 11);
    CZeltoRNG generator;
    CZeltoRNG_Init(&generator, entropy, sizeof(entropy), nullptr, nullptr);
    // The buffer is sized once outside the loop, so only generation is timed, not allocation.
    std::vector<uint8_t> out(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CZeltoRNG_Random(&generator, out.data(), static_cast<uint32_t>(out.size()), 0);
        benchmark::DoNotOptimize(out.data());
    }
    CountBytes(state);
}

void BM_RNG_Random_OpenSSL(benchmark::State& state) {
    EVP_RAND* ctrDrbg = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
    EVP_RAND_CTX* drbg = EVP_RAND_CTX_new(ctrDrbg, nullptr);
    // The context holds its own reference to the fetched algorithm, so the fetched handle can be
    // released right away.
    EVP_RAND_free(ctrDrbg);
    char cipher[] = "AES-128-CTR";
    int useDf = 1;
    unsigned reseedRequests = ZELTO_RNG_RESEED_INTERVAL;
    // A time interval of zero leaves reseeding to the request count alone.
    time_t reseedSeconds = 0;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher, 0),
        OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &useDf),
        OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_REQUESTS, &reseedRequests),
        OSSL_PARAM_construct_time_t(OSSL_DRBG_PARAM_RESEED_TIME_INTERVAL, &reseedSeconds),
        OSSL_PARAM_construct_end(),
    };
    // Parameters are set before instantiation at 128-bit strength without prediction resistance.
    // If either step fails, the run is skipped and the context is freed before returning.
    if (!EVP_RAND_CTX_set_params(drbg, params) || !EVP_RAND_instantiate(drbg, 128, 0, nullptr, 0, nullptr)) {
        state.SkipWithError("OpenSSL CTR-DRBG could not be instantiated");
        EVP_RAND_CTX_free(drbg);
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Each request asks for 128-bit strength, no prediction resistance and no additional
        // input, as at instantiation.
        EVP_RAND_generate(drbg, out.data(), out.size(), 128, 0, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
    }
    CountBytes(state);
    EVP_RAND_CTX_free(drbg);
}

}  // namespace

BENCHMARK(BM_RNG_Random)->Arg(16)->Arg(1024)->Arg(65536);
BENCHMARK(BM_RNG_Random_OpenSSL)->Arg(16)->Arg(1024)->Arg(65536);
