// The CTR_DRBG generator against OpenSSL's CTR-DRBG (AES-128, derivation function, fed the same
// entropy through OpenSSL's test random source) over many requests and reseeds; the entropy
// limits, the readiness rule, the hook, the zero replacement and the trace lines.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CryptoTestHex.h"
#include "TCZeltoCrypto_RNG.h"
#include "TestLogCapture.h"

namespace {

// OpenSSL's CTR-DRBG over a test source that hands out exactly the given entropy. OpenSSL takes a
// nonce to the instantiation's seed material right after the entropy (SP 800-90A 10.2.1.3.2), so
// the block's last 8 bytes travel as the nonce: the derivation function sees the same 64 bytes.
class TReferenceDrbg {
  public:
    TReferenceDrbg(const Bytes& entropy, unsigned reseedRequests) : entropy(entropy) {
        EVP_RAND* testRand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
        source = EVP_RAND_CTX_new(testRand, nullptr);
        EVP_RAND_free(testRand);
        unsigned strength = 256;
        const size_t lenNonce = 8;
        const OSSL_PARAM sourceParams[] = {
            OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
            OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, this->entropy.data(),
                                              entropy.size() - lenNonce),
            OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE,
                                              this->entropy.data() + entropy.size() - lenNonce, lenNonce),
            OSSL_PARAM_construct_end()};
        Check(EVP_RAND_CTX_set_params(source, sourceParams) &&
              EVP_RAND_instantiate(source, strength, 0, nullptr, 0, nullptr));

        EVP_RAND* ctrDrbg = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
        drbg = EVP_RAND_CTX_new(ctrDrbg, source);
        EVP_RAND_free(ctrDrbg);
        int useDf = 1;
        char cipher[] = "AES-128-CTR";
        const OSSL_PARAM drbgParams[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, cipher, 0),
            OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &useDf),
            OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_REQUESTS, &reseedRequests),
            OSSL_PARAM_construct_end()};
        // An empty personalisation string, not a null one: for null OpenSSL puts in its own.
        static const unsigned char kNoPersonalisation[] = "";
        Check(EVP_RAND_CTX_set_params(drbg, drbgParams) &&
              EVP_RAND_instantiate(drbg, 128, 0, kNoPersonalisation, 0, nullptr));
        // Every reseed from here on takes the whole block, as the generator under test does.
        const OSSL_PARAM reseedParams[] = {
            OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, this->entropy.data(),
                                              entropy.size()),
            OSSL_PARAM_construct_end()};
        Check(EVP_RAND_CTX_set_params(source, reseedParams));
    }
    ~TReferenceDrbg() {
        EVP_RAND_CTX_free(drbg);
        EVP_RAND_CTX_free(source);
    }
    TReferenceDrbg(const TReferenceDrbg&) = delete;
    TReferenceDrbg& operator=(const TReferenceDrbg&) = delete;

    // The request as chunks of at most 1024 bytes, each generated twice keeping the second output.
    Bytes Random(size_t len) {
        Bytes out(len);
        for (size_t offset = 0; offset < len; offset += 1024) {
            const size_t chunk = std::min<size_t>(1024, len - offset);
            for (int pass = 0; pass < 2; pass++)
                Check(EVP_RAND_generate(drbg, out.data() + offset, chunk, 128, 0, nullptr, 0));
        }
        return out;
    }

    unsigned Reseeds() const {
        unsigned count = 0;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_COUNTER, &count),
                               OSSL_PARAM_construct_end()};
        Check(EVP_RAND_CTX_get_params(drbg, params));
        return count;
    }

  private:
    static void Check(int ok) {
        if (!ok) {
            ERR_print_errors_fp(stderr);
            FAIL() << "OpenSSL DRBG call failed";
        }
    }

    Bytes entropy;
    EVP_RAND_CTX* source = nullptr;
    EVP_RAND_CTX* drbg = nullptr;
};

Bytes Random(CZeltoRNG& generator, size_t len, uint8_t removeZeros = 0) {
    Bytes out(len);
    EXPECT_EQ(CZeltoRNG_Random(&generator, out.data(), static_cast<uint32_t>(len), removeZeros), 1);
    return out;
}

// The block start-up builds: a word in front, the rest 0xFA.
Bytes StartupLikeBlock(uint32_t firstWord) {
    Bytes block(64, 0xFA);
    std::memcpy(block.data(), &firstWord, sizeof(firstWord));
    return block;
}

}  // namespace

TEST(CZeltoRNG, MatchesOpenSSLCtrDrbgOverRequestsAndReseeds) {
    // OpenSSL reseeds on its 8th generate call and every 7th after that. Our generator reseeds once
    // its counter passes 2,000,000, so its counter runs that far ahead of OpenSSL's.
    constexpr unsigned kReseedRequests = 8;
    constexpr uint32_t kAhead = ZELTO_RNG_RESEED_INTERVAL + 1 - kReseedRequests;
    std::mt19937 rng(20240607);
    const std::vector<Bytes> blocks = {StartupLikeBlock(0x12345678), RandomBytes(rng, 64),
                                       RandomBytes(rng, 100), RandomBytes(rng, ZELTO_RNG_MAX_SEED_INPUT)};
    // Around the block and chunk sizes, and 3000 = 1024 + 1024 + 952.
    const size_t lengths[] = {1, 15, 16, 17, 31, 32, 33, 1023, 1024, 1025, 3000, 2048, 7, 500, 4096, 64};
    for (const Bytes& block : blocks) {
        SCOPED_TRACE(testing::Message() << "entropy of " << block.size() << " bytes");
        CZeltoRNG generator;
        ASSERT_EQ(
            CZeltoRNG_Init(&generator, block.data(), static_cast<uint16_t>(block.size()), nullptr, nullptr),
            1);
        generator.ReseedCounter += kAhead;
        TReferenceDrbg reference(block, kReseedRequests);
        if (HasFatalFailure())
            return;
        const unsigned reseedsAtStart = reference.Reseeds();
        int reseeds = 0;
        for (int round = 0; round < 3; round++) {
            for (size_t len : lengths) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", " << len << " bytes");
                ASSERT_EQ(ToHex(Random(generator, len)), ToHex(reference.Random(len)));
                if (generator.ReseedCounter < kAhead) {
                    generator.ReseedCounter += kAhead;
                    reseeds++;
                }
            }
        }
        EXPECT_GT(reseeds, 10);
        EXPECT_EQ(reference.Reseeds() - reseedsAtStart, static_cast<unsigned>(reseeds));
    }
}

TEST(CZeltoRNG, SameEntropyGivesTheSameBytes) {
    const Bytes block = StartupLikeBlock(42);
    Bytes other = block;
    other[63] ^= 1;
    CZeltoRNG first;
    CZeltoRNG second;
    CZeltoRNG third;
    ASSERT_EQ(CZeltoRNG_Init(&first, block.data(), 64, nullptr, nullptr), 1);
    ASSERT_EQ(CZeltoRNG_Init(&second, block.data(), 64, nullptr, nullptr), 1);
    ASSERT_EQ(CZeltoRNG_Init(&third, other.data(), 64, nullptr, nullptr), 1);
    for (size_t len : {3000, 1, 64}) {
        const Bytes bytes = Random(first, len);
        EXPECT_EQ(bytes, Random(second, len));
        EXPECT_NE(bytes, Random(third, len));
    }
}

TEST(CZeltoRNG, EntropyLimitsAndReadiness) {
    const Bytes block(ZELTO_RNG_MAX_SEED_INPUT + 1, 0x5A);
    struct Case {
        const uint8_t* entropy;
        uint16_t len;
        int result;
    };
    const Case cases[] = {
        {block.data(), 0, 0},  {nullptr, 64, 0},       {block.data(), 385, 0},
        {block.data(), 63, 0},  // accepted as a length, refused by the seeding: below 64 bytes
        {block.data(), 64, 1}, {block.data(), 384, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.len << (c.entropy == nullptr ? ", no block" : ""));
        CZeltoRNG generator;
        std::memset(&generator, 0x77, sizeof(generator));
        EXPECT_EQ(CZeltoRNG_Init(&generator, c.entropy, c.len, nullptr, nullptr), c.result);
        EXPECT_EQ(generator.Ready, c.result);
        uint8_t out[16];
        EXPECT_EQ(CZeltoRNG_Random(&generator, out, sizeof(out), 0), c.result);
    }
    EXPECT_EQ(CZeltoRNG_Init(nullptr, block.data(), 64, nullptr, nullptr), 0);

    // A refused block only takes the ready flag away; the rest of the record stays as it was.
    CZeltoRNG generator;
    ASSERT_EQ(CZeltoRNG_Init(&generator, block.data(), 64, nullptr, nullptr), 1);
    CZeltoRNG before = generator;
    EXPECT_EQ(CZeltoRNG_Init(&generator, block.data(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(generator.Ready, 0);
    before.Ready = 0;
    EXPECT_EQ(std::memcmp(&before, &generator, sizeof(generator)), 0);

    ASSERT_EQ(CZeltoRNG_Init(&generator, block.data(), 64, nullptr, nullptr), 1);
    uint8_t out[16];
    EXPECT_EQ(CZeltoRNG_Random(nullptr, out, sizeof(out), 0), 0);
    EXPECT_EQ(CZeltoRNG_Random(&generator, nullptr, sizeof(out), 0), 0);
    EXPECT_EQ(CZeltoRNG_Random(&generator, out, 0, 0), 0);
}

namespace {

struct THookLog {
    std::vector<int> flags;
    int refuseFlag = -1;
    CZeltoRNG* generator = nullptr;
    bool sawOtherGenerator = false;
};

uint8_t RecordingHook(CZeltoRNG* generator, void* param, uint8_t flag) {
    auto* log = static_cast<THookLog*>(param);
    log->flags.push_back(flag);
    log->sawOtherGenerator = log->sawOtherGenerator || generator != log->generator;
    return flag == log->refuseFlag ? 0 : 1;
}

}  // namespace

TEST(CZeltoRNG, HookIsAskedBeforeInstantiationAndEveryUpdate) {
    const Bytes block = StartupLikeBlock(7);
    CZeltoRNG generator;
    THookLog log;
    log.generator = &generator;
    ASSERT_EQ(CZeltoRNG_Init(&generator, block.data(), 64, RecordingHook, &log), 1);
    EXPECT_EQ(log.flags, (std::vector<int>{1, 0}));

    // 3000 bytes: three chunks, each generated twice, each generate one update.
    log.flags.clear();
    const Bytes bytes = Random(generator, 3000);
    EXPECT_EQ(log.flags, std::vector<int>(6, 0));
    EXPECT_FALSE(log.sawOtherGenerator);

    CZeltoRNG plain;
    ASSERT_EQ(CZeltoRNG_Init(&plain, block.data(), 64, nullptr, nullptr), 1);
    EXPECT_EQ(Random(plain, 3000), bytes) << "a consenting hook changes nothing";

    log.refuseFlag = 0;
    uint8_t out[16];
    EXPECT_EQ(CZeltoRNG_Random(&generator, out, sizeof(out), 0), 0);

    struct Case {
        int refuseFlag;
        std::vector<int> calls;
    };
    const Case cases[] = {{1, {1}}, {0, {1, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "refusing flag " << c.refuseFlag);
        CZeltoRNG refused;
        THookLog refusing;
        refusing.generator = &refused;
        refusing.refuseFlag = c.refuseFlag;
        EXPECT_EQ(CZeltoRNG_Init(&refused, block.data(), 64, RecordingHook, &refusing), 0);
        EXPECT_EQ(refused.Ready, 0);
        EXPECT_EQ(refusing.flags, c.calls);
    }
}

TEST(CZeltoRNG, RemoveZerosCountsDownFrom250ThenFromTheFirstNonZeroByte) {
    // Found by search: with this block the first 1024-byte chunk starts 0x00, 0x37.
    const Bytes block = StartupLikeBlock(27212);
    CZeltoRNG raw;
    CZeltoRNG cleaned;
    ASSERT_EQ(CZeltoRNG_Init(&raw, block.data(), 64, nullptr, nullptr), 1);
    ASSERT_EQ(CZeltoRNG_Init(&cleaned, block.data(), 64, nullptr, nullptr), 1);
    // Long enough for several hundred zeros, so the count-down runs out and starts again.
    const size_t len = 200000;
    const Bytes before = Random(raw, len);
    const Bytes after = Random(cleaned, len, 1);
    ASSERT_EQ(before[0], 0x00);
    ASSERT_EQ(before[1], 0x37);
    EXPECT_EQ(after[0], 0xFA);
    EXPECT_EQ(after[1], 0x37);

    // The first non-zero byte here is the 0x37.
    std::vector<int> expected;
    for (int from = 250; expected.size() < len; from = 0x37) {
        for (int value = from; value > 0; value--)
            expected.push_back(value);
    }
    size_t zeros = 0;
    for (size_t i = 0; i < len; i++) {
        if (before[i] != 0) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
            continue;
        }
        ASSERT_EQ(after[i], expected[zeros]) << "zero number " << zeros << " at byte " << i;
        zeros++;
    }
    EXPECT_GT(zeros, 250u + 0x37u) << "the count-down should have started again at least twice";
    EXPECT_EQ(std::count(after.begin(), after.end(), 0), 0);
}

TEST(CZeltoRNG, TraceLines) {
    TestLogCapture log(0x01, 0x00100000u);
    const Bytes block = StartupLikeBlock(1);
    CZeltoRNG generator;
    ASSERT_EQ(CZeltoRNG_Init(&generator, block.data(), 64, nullptr, nullptr), 1);
    uint8_t out[3];
    ASSERT_EQ(CZeltoRNG_Random(&generator, out, sizeof(out), 1), 1);
    char expected[512];
    std::snprintf(
        expected, sizeof(expected),
        "[DBHEAD]: <CZeltoRNG_Init Generator=[%p] EntropyInput=[%p] LenEntropyInput=[64]>\n"
        "[DBHEAD]: </CZeltoRNG_Init result=[1]>\n"
        "[DBHEAD]: <CZeltoRNG_Random Generator=[%p] BuffReturn=[%p] LenBuffreturn=[3] RemoveZeros=[1]>\n"
        "[DBHEAD]: </CZeltoRNG_Random result=[1]>\n",
        static_cast<void*>(&generator), static_cast<const void*>(block.data()),
        static_cast<void*>(&generator), static_cast<void*>(out));
    EXPECT_EQ(log.Text(), expected);
}
