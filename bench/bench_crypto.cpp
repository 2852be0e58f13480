// The crypto facade over 64 KiB against a reference in the same run: OpenSSL's libcrypto for AES,
// triple DES, SHA-256 and MD5, zlib for CRC-32 (libcrypto has none). Each iteration runs both on the
// same bytes, one after the other, so that both see the same machine load; the counters give each
// one's throughput and ratio = our time / reference time (above 1: slower than the reference).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "TZeltoCrypto.h"

namespace {

constexpr uint32_t kLen = 64 * 1024;

std::vector<uint8_t> Input() {
    std::vector<uint8_t> bytes(kLen);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& reference) {
    double oursSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        oursSeconds += Seconds(ours);
        referenceSeconds += Seconds(reference);
    }
    const double bytes = static_cast<double>(state.iterations()) * kLen;
    state.counters["zelto_MBps"] = bytes / oursSeconds / 1e6;
    state.counters["reference_MBps"] = bytes / referenceSeconds / 1e6;
    state.counters["ratio"] = oursSeconds / referenceSeconds;
}

// The facade configured once over the input; each run is one Compute, as the callers use it.
std::unique_ptr<TZeltoCrypto> Facade(const std::vector<uint8_t>& input, TCryptoAlgoritm algoritm,
                                     uint32_t value, const std::vector<uint8_t>& key = {}) {
    auto crypto = std::make_unique<TZeltoCrypto>();
    if (key.empty()) {
        crypto->Config(algoritm, value);
    } else {
        crypto->Config(algoritm, key.data(), static_cast<uint8_t>(key.size()), value);
    }
    crypto->Add(input.data(), static_cast<int32_t>(input.size()));
    return crypto;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void CompareCipher(benchmark::State& state, TCryptoAlgoritm algoritm, const EVP_CIPHER* cipher, size_t lenKey,
                   TCryptoMode mode) {
    const std::vector<uint8_t> input = Input();
    const std::vector<uint8_t> key(lenKey, 0x2B);
    const std::vector<uint8_t> icv(16, 0x11);
    auto crypto = Facade(input, algoritm, 1, key);
    const uint8_t lenIcv = mode == TCM_ECB ? 0 : static_cast<uint8_t>(crypto->LenMultiploData);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::vector<uint8_t> out(kLen + 32);
    Compare(
        state, [&] { crypto->Compute(mode, lenIcv != 0 ? icv.data() : nullptr, lenIcv); },
        [&] {
            int len = 0;
            EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), icv.data());
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
            EVP_EncryptUpdate(ctx.get(), out.data(), &len, input.data(), static_cast<int>(kLen));
            benchmark::DoNotOptimize(out.data());
        });
}

void CompareDigest(benchmark::State& state, TCryptoAlgoritm algoritm, uint32_t shaSize, const EVP_MD* md) {
    const std::vector<uint8_t> input = Input();
    auto crypto = Facade(input, algoritm, shaSize);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int lenDigest = 0;
    Compare(
        state, [&] { crypto->Compute(TCM_ECB); },
        [&] {
            EVP_Digest(input.data(), kLen, digest, &lenDigest, md, nullptr);
            benchmark::DoNotOptimize(digest);
        });
}

void BM_Crypto_AES128_ECB(benchmark::State& state) {
    CompareCipher(state, TCA_AES, EVP_aes_128_ecb(), 16, TCM_ECB);
}

void BM_Crypto_3DES_CBC(benchmark::State& state) {
    CompareCipher(state, TCA_DES, EVP_des_ede_cbc(), 16, TCM_CBC);
}

void BM_Crypto_SHA256(benchmark::State& state) {
    CompareDigest(state, TCA_SHA, 32, EVP_sha256());
}

void BM_Crypto_MD5(benchmark::State& state) {
    CompareDigest(state, TCA_MD5, 0, EVP_md5());
}

void BM_Crypto_CRC32(benchmark::State& state) {
    const std::vector<uint8_t> input = Input();
    auto crypto = Facade(input, TCA_CRC32, 0);
    Compare(
        state, [&] { crypto->Compute(TCM_ECB); },
        [&] { benchmark::DoNotOptimize(crc32(0L, input.data(), kLen)); });
}

}  // namespace

BENCHMARK(BM_Crypto_AES128_ECB);
BENCHMARK(BM_Crypto_3DES_CBC);
BENCHMARK(BM_Crypto_SHA256);
BENCHMARK(BM_Crypto_MD5);
BENCHMARK(BM_Crypto_CRC32);
