// The crypto facade over 64 KiB, one Compute per iteration as the callers use it, against a
// reference in the same run (pairs in bench/pairs.txt): OpenSSL's libcrypto for AES, triple DES,
// SHA-256 and MD5, zlib for CRC-32 (libcrypto has none), and for CRC-16 the classic byte-at-a-time
// table, which neither library offers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "TZeltoCrypto.h"

namespace {

// 65536 bytes is a whole number of 16-byte AES and 8-byte DES blocks, so no partial block is left
// with padding turned off.
constexpr uint32_t kLen = 64 * 1024;

// A linear congruential sequence from a fixed seed, keeping bits 16 to 23 of each state, so every
// call returns the same bytes.
std::vector<uint8_t> Input() {
    std::vector<uint8_t> bytes(kLen);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// bytes_per_second for every benchmark here: 64 KiB per iteration.
void CountBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kLen);
}

// The facade configured once over the input; each run is one Compute, as the callers use it.
std::unique_ptr<TZeltoCrypto> Facade(const std::vector<uint8_t>& input, TCryptoAlgoritm algoritm,
                                     uint32_t value, const std::vector<uint8_t>& key = {}) {
    auto crypto = std::make_unique<TZeltoCrypto>();
    // Digests pass no key and use the keyless Config. value is 1 for ciphers and the digest size
    // otherwise.
    if (key.empty()) {
        crypto->Config(algoritm, value);
    } else {
        crypto->Config(algoritm, key.data(), static_cast<uint8_t>(key.size()), value);
    }
    // Added once, so each Compute in the loop works on the same 64 KiB.
    crypto->Add(input.data(), static_cast<int32_t>(input.size()));
    return crypto;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

struct TCipherBench {
    TCryptoAlgoritm algoritm;
    const EVP_CIPHER* (*reference)();
    size_t lenKey;
    TCryptoMode mode;
};

// 24 bytes covers the longest key. The facade gets the first lenKey bytes; libcrypto reads only
// its cipher's own key length from the same buffer, so both use the same key.
const std::vector<uint8_t> kKey(24, 0x2B);
const std::vector<uint8_t> kIcv(16, 0x11);

void OurCipher(benchmark::State& state, const TCipherBench& bench) {
    const std::vector<uint8_t> input = Input();
    const std::vector<uint8_t> key(kKey.begin(), kKey.begin() + static_cast<long>(bench.lenKey));
    auto crypto = Facade(input, bench.algoritm, 1, key);
    // ECB takes no initial vector. Other modes pass as many bytes of kIcv as LenMultiploData
    // reports after Config.
    const uint8_t lenIcv = bench.mode == TCM_ECB ? 0 : static_cast<uint8_t>(crypto->LenMultiploData);
    for (auto _ : state)
        crypto->Compute(bench.mode, lenIcv != 0 ? kIcv.data() : nullptr, lenIcv);
    CountBytes(state);
}

void ReferenceCipher(benchmark::State& state, const TCipherBench& bench) {
    const std::vector<uint8_t> input = Input();
    std::vector<uint8_t> out(kLen + 32);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    for (auto _ : state) {
        int len = 0;
        // Init runs each iteration, so every pass starts from the same key and vector. Only Update
        // is called: with padding off and whole blocks there is nothing left for Final. out has 32
        // spare bytes.
        EVP_EncryptInit_ex(ctx.get(), bench.reference(), nullptr, kKey.data(), kIcv.data());
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        EVP_EncryptUpdate(ctx.get(), out.data(), &len, input.data(), static_cast<int>(kLen));
        benchmark::DoNotOptimize(out.data());
    }
    CountBytes(state);
}

// shaSize goes to Config as its value: 32 for SHA-256, 0 for MD5 and the CRCs.
void OurDigest(benchmark::State& state, TCryptoAlgoritm algoritm, uint32_t shaSize) {
    const std::vector<uint8_t> input = Input();
    auto crypto = Facade(input, algoritm, shaSize);
    for (auto _ : state)
        crypto->Compute(TCM_ECB);
    CountBytes(state);
}

void ReferenceDigest(benchmark::State& state, const EVP_MD* (*md)()) {
    const std::vector<uint8_t> input = Input();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int lenDigest = 0;
    for (auto _ : state) {
        // EVP_Digest does init, update and final in one call, so each iteration is a full hash.
        EVP_Digest(input.data(), kLen, digest, &lenDigest, md(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    CountBytes(state);
}

constexpr TCipherBench kAes128Ecb{TCA_AES, EVP_aes_128_ecb, 16, TCM_ECB};
// EVP_des_ede_cbc is two-key triple DES, which takes the 16 key bytes this pair gives the facade.
constexpr TCipherBench kTripleDesCbc{TCA_DES, EVP_des_ede_cbc, 16, TCM_CBC};

void BM_Crypto_AES128_ECB(benchmark::State& state) {
    OurCipher(state, kAes128Ecb);
}
void BM_Crypto_AES128_ECB_OpenSSL(benchmark::State& state) {
    ReferenceCipher(state, kAes128Ecb);
}

void BM_Crypto_3DES_CBC(benchmark::State& state) {
    OurCipher(state, kTripleDesCbc);
}
void BM_Crypto_3DES_CBC_OpenSSL(benchmark::State& state) {
    ReferenceCipher(state, kTripleDesCbc);
}

void BM_Crypto_SHA256(benchmark::State& state) {
    OurDigest(state, TCA_SHA, 32);
}
void BM_Crypto_SHA256_OpenSSL(benchmark::State& state) {
    ReferenceDigest(state, EVP_sha256);
}

void BM_Crypto_MD5(benchmark::State& state) {
    OurDigest(state, TCA_MD5, 0);
}
void BM_Crypto_MD5_OpenSSL(benchmark::State& state) {
    ReferenceDigest(state, EVP_md5);
}

void BM_Crypto_CRC32(benchmark::State& state) {
    OurDigest(state, TCA_CRC32, 0);
}
void BM_Crypto_CRC32_zlib(benchmark::State& state) {
    const std::vector<uint8_t> input = Input();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, input.data(), kLen));
    CountBytes(state);
}

void BM_Crypto_CRC16(benchmark::State& state) {
    OurDigest(state, TCA_CRC16, 0);
}
// CRC-16/ARC with one 256-entry table, a byte per step.
void BM_Crypto_CRC16_Table(benchmark::State& state) {
    // Built once on first call: eight shift steps per byte value with the reflected polynomial
    // 0xA001. For n = 1, c goes 0xA001, 0xF001, 0xD801, 0xCC01, 0xC601, 0xC301, 0xC181 and ends at
    // 0xC0C1.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
            t[n] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    const std::vector<uint8_t> input = Input();
    for (auto _ : state) {
        uint16_t crc = 0;
        for (uint8_t b : input)
            crc = static_cast<uint16_t>(table[(crc ^ b) & 0xFF] ^ (crc >> 8));
        benchmark::DoNotOptimize(crc);
    }
    CountBytes(state);
}

}  // namespace

// Each facade benchmark is registered just before its reference, so each pair runs side by side in
// one run.
BENCHMARK(BM_Crypto_AES128_ECB);
BENCHMARK(BM_Crypto_AES128_ECB_OpenSSL);
BENCHMARK(BM_Crypto_3DES_CBC);
BENCHMARK(BM_Crypto_3DES_CBC_OpenSSL);
BENCHMARK(BM_Crypto_SHA256);
BENCHMARK(BM_Crypto_SHA256_OpenSSL);
BENCHMARK(BM_Crypto_MD5);
BENCHMARK(BM_Crypto_MD5_OpenSSL);
BENCHMARK(BM_Crypto_CRC32);
BENCHMARK(BM_Crypto_CRC32_zlib);
BENCHMARK(BM_Crypto_CRC16);
BENCHMARK(BM_Crypto_CRC16_Table);
