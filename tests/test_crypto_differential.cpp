// The crypto modules against independent references over many random inputs: OpenSSL's libcrypto
// for the digests, the ciphers (ECB and CBC) and Base64, and the bit-by-bit CRC definitions.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CryptoTestHex.h"
#include "TZeltoCrypto.h"
#include "aes.h"
#include "base64.h"
#include "crc16.h"
#include "crc32.h"
#include "des.h"
#include "md5.h"
#include "sha1.h"
#include "sha256.h"
#include "sha512.h"

namespace {

// Every length up to a few blocks of every algorithm, and some long inputs.
std::vector<size_t> TestLengths() {
    // Lengths 0 to 300 run every tail length through more than two 128-byte blocks, the largest
    // block among these digests, so each padding boundary is hit. The four long inputs carry the
    // counters and buffering over many blocks, for 305 entries in all.
    std::vector<size_t> lengths;
    for (size_t len = 0; len <= 300; len++)
        lengths.push_back(len);
    for (size_t len : {1000, 4103, 65549, 1 << 20})
        lengths.push_back(len);
    return lengths;
}

// The buffer starts at the largest size OpenSSL can produce and is cut to the length EVP_Digest
// reports, so the comparison sees exactly the digest and no zero tail.
Bytes EvpDigest(const EVP_MD* md, const Bytes& input) {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &len, md, nullptr), 1);
    digest.resize(len);
    return digest;
}

// Feeds the input in pieces of random size, so that the buffering across calls is covered too.
template <typename Update>
void FeedInPieces(const Bytes& input, std::mt19937& rng, Update update) {
    size_t done = 0;
    // An empty input never enters the loop, so update is not called at all; that matters because
    // the SHA modules refuse a zero-length piece.
    while (done < input.size()) {
        // Each piece is 1 to 200 bytes, clipped to what remains: for 250 bytes, a first piece of
        // 138 leaves 112, and a next draw of 200 is cut to 112.
        const size_t piece = std::min<size_t>(input.size() - done, 1 + rng() % 200);
        update(input.data() + done, static_cast<uint32_t>(piece));
        done += piece;
    }
}

using DigestFunction = std::function<Bytes(const Bytes&, std::mt19937&)>;

// Our digest over pieces of the input; Ok is the modules' success code (MD5 0, SHA 1).
template <typename Context, typename Init, typename Update, typename Final>
DigestFunction Ours(size_t lenDigest, int ok, Init init, Update update, Final final) {
    // The closure holds its own copies of the three functions and builds a fresh context on each
    // call, so one DigestFunction serves every length; the shared rng gives each input different
    // piece sizes.
    return [=](const Bytes& input, std::mt19937& rng) {
        Context context;
        Bytes digest(lenDigest);
        EXPECT_EQ(init(&context), ok);
        FeedInPieces(input, rng,
                     [&](const uint8_t* p, uint32_t n) { EXPECT_EQ(update(&context, p, n), ok); });
        EXPECT_EQ(final(&context, digest.data()), ok);
        return digest;
    };
}

struct DigestCase {
    const char* name;
    const EVP_MD* md;
    DigestFunction ours;
};

std::vector<DigestCase> DigestCases() {
    // Adapts the two-argument SHA-2 Init to the one-argument form Ours calls; a 1 selects the
    // shorter variant, SHA-224 here and SHA-384 below.
    const auto sha256 = [](int is224) {
        return [is224](TSHA256Context* c) { return CZeltoSHA256_Init(c, is224); };
    };
    const auto sha512 = [](int is384) {
        return [is384](TSHA512Context* c) { return CZeltoSHA512_Init(c, is384); };
    };
    return {
        {"MD5", EVP_md5(), Ours<TMD5Context>(16, 0, md5_Init, md5_Update, md5_Final)},
        {"SHA-1", EVP_sha1(),
         Ours<TSHA1Context>(20, 1, CZeltoSHA1_Init, CZeltoSHA1_Update, CZeltoSHA1_Final)},
        {"SHA-224", EVP_sha224(),
         Ours<TSHA256Context>(28, 1, sha256(1), CZeltoSHA256_Update, CZeltoSHA256_Final)},
        {"SHA-256", EVP_sha256(),
         Ours<TSHA256Context>(32, 1, sha256(0), CZeltoSHA256_Update, CZeltoSHA256_Final)},
        {"SHA-384", EVP_sha384(),
         Ours<TSHA512Context>(48, 1, sha512(1), CZeltoSHA512_Update, CZeltoSHA512_Final)},
        {"SHA-512", EVP_sha512(),
         Ours<TSHA512Context>(64, 1, sha512(0), CZeltoSHA512_Update, CZeltoSHA512_Final)},
    };
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs the whole buffer through OpenSSL in one Update; an empty iv passes a null IV, which the ECB
// ciphers take. The 32 spare bytes give Final room, though with padding off it adds nothing for
// whole blocks.
Bytes EvpCipher(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& input,
                int encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EXPECT_EQ(
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt),
        1);
    // Without this, encryption would append a padding block and decryption would check and strip
    // one, so the lengths would no longer match our modules, which work on whole blocks only.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(input.size() + 32);
    int len = 0;
    int lenFinal = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &len, input.data(), static_cast<int>(input.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + len, &lenFinal), 1);
    out.resize(static_cast<size_t>(len + lenFinal));
    return out;
}

// Runs our ECB one block at a time; Init and Crypt report 0 on success, and the input has to be a
// whole number of blocks.
template <typename Context, typename Init, typename Crypt>
Bytes OurBlocks(Init init, Crypt crypt, const Bytes& key, const Bytes& input, uint32_t direction,
                size_t block) {
    Context context;
    EXPECT_EQ(init(&context, key.data(), static_cast<uint32_t>(key.size()), direction), 0);
    Bytes out(input);
    // In place, as the facade runs them.
    for (size_t i = 0; i < out.size(); i += block)
        EXPECT_EQ(crypt(&context, out.data() + i, out.data() + i), 0);
    return out;
}

struct BlockCipherCase {
    const char* name;
    TCryptoAlgoritm algoritm;
    size_t lenKey;
    size_t block;
    // The OpenSSL cipher for the key as our module takes it; single DES runs as K, K, K.
    const EVP_CIPHER* ecb;
    const EVP_CIPHER* cbc;
    // Set only for the single DES row, whose 8-byte key ReferenceKey repeats three times.
    bool tripled;
};

// Single DES is checked against OpenSSL's three-key triple DES, because encrypt, decrypt, encrypt
// with one key equals a single encryption with that key.
std::vector<BlockCipherCase> BlockCipherCases() {
    return {
        {"AES-128", TCA_AES, 16, 16, EVP_aes_128_ecb(), EVP_aes_128_cbc(), false},
        {"AES-192", TCA_AES, 24, 16, EVP_aes_192_ecb(), EVP_aes_192_cbc(), false},
        {"AES-256", TCA_AES, 32, 16, EVP_aes_256_ecb(), EVP_aes_256_cbc(), false},
        {"DES", TCA_DES, 8, 8, EVP_des_ede3_ecb(), EVP_des_ede3_cbc(), true},
        {"3DES two keys", TCA_DES, 16, 8, EVP_des_ede_ecb(), EVP_des_ede_cbc(), false},
        {"3DES three keys", TCA_DES, 24, 8, EVP_des_ede3_ecb(), EVP_des_ede3_cbc(), false},
    };
}

// An 8-byte key becomes 24 bytes, K K K; every other key passes unchanged.
Bytes ReferenceKey(const BlockCipherCase& c, const Bytes& key) {
    if (!c.tripled)
        return key;
    Bytes tripled;
    for (int i = 0; i < 3; i++)
        tripled.insert(tripled.end(), key.begin(), key.end());
    return tripled;
}

Bytes OurEcb(const BlockCipherCase& c, const Bytes& key, const Bytes& input, uint32_t direction) {
    if (c.algoritm == TCA_AES)
        return OurBlocks<TAESContext>(aes_Init, aes_Crypt, key, input, direction, c.block);
    return OurBlocks<TDESContext>(des_Init, des_Crypt, key, input, direction, c.block);
}

// Drives the TZeltoCrypto facade: Config with the key and direction (1 encrypts), Add of the whole
// input, then Compute in the chosen mode with the chaining value, reading the result from
// DataResult. Key and chaining lengths are cast to uint8_t, so they must stay under 256 bytes.
Bytes FacadeCompute(const BlockCipherCase& c, const Bytes& key, const Bytes& input, uint32_t isCipher,
                    TCryptoMode mode, const Bytes& icv) {
    TZeltoCrypto crypto;
    EXPECT_EQ(crypto.Config(c.algoritm, key.data(), static_cast<uint8_t>(key.size()), isCipher), 1);
    EXPECT_EQ(crypto.Add(input.data(), static_cast<int32_t>(input.size())), 1);
    EXPECT_EQ(crypto.Compute(mode, icv.data(), static_cast<uint8_t>(icv.size())), 1);
    return Bytes(crypto.DataResult.FileData, crypto.DataResult.FileData + crypto.DataResult.LenFileData);
}

// Starts from 0 with no final inversion; each bit shifts right and folds in the reflected
// polynomial when the low bit was set, so an empty input gives 0.
uint16_t Crc16Bitwise(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Starts from all ones and inverts at the end, so an empty input gives ~0xFFFFFFFF, which is 0.
uint32_t Crc32Bitwise(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace

// A fixed seed makes each failure repeat; inputs and piece sizes come from one generator, and
// ASSERT stops at the first mismatched length.
TEST(CryptoDifferential, DigestsMatchOpenSsl) {
    std::mt19937 rng(1321);
    for (const auto& c : DigestCases()) {
        SCOPED_TRACE(c.name);
        for (size_t len : TestLengths()) {
            const Bytes input = RandomBytes(rng, len);
            ASSERT_EQ(ToHex(c.ours(input, rng)), ToHex(EvpDigest(c.md, input))) << "length " << len;
        }
    }
}

TEST(CryptoDifferential, CrcsMatchTheirBitwiseDefinitions) {
    std::mt19937 rng(3926);
    for (size_t len : TestLengths()) {
        const Bytes input = RandomBytes(rng, len);
        const auto n = static_cast<uint32_t>(len);
        ASSERT_EQ(crc16_Compute(input.data(), n), Crc16Bitwise(input)) << "length " << len;
        ASSERT_EQ(crc32_Compute(input.data(), n), Crc32Bitwise(input)) << "length " << len;
    }
}

TEST(CryptoDifferential, Base64MatchesOpenSslAndDecodesBack) {
    std::mt19937 rng(4648);
    for (size_t len : TestLengths()) {
        if (len == 0)
            continue;
        const Bytes input = RandomBytes(rng, len);
        const auto n = static_cast<uint32_t>(len);
        // EVP_EncodeBlock writes four characters per started group of three bytes plus a NUL: for
        // 5 bytes that is 4 * 2 + 1 = 9, and resizing to its returned 8 drops the NUL.
        std::string reference(4 * ((len + 2) / 3) + 1, '\0');
        reference.resize(static_cast<size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(reference.data()), input.data(), static_cast<int>(len))));
        // The null-buffer call reports the text length that sizes the string; the writing call
        // must then return the same length.
        std::string ours(base64_Encode(input.data(), n, nullptr), '\0');
        ASSERT_EQ(base64_Encode(input.data(), n, ours.data()), ours.size());
        ASSERT_EQ(ours, reference) << "length " << len;
        const auto lenText = static_cast<uint32_t>(ours.size());
        // The size query has to equal the input length exactly, as the vector comparison below
        // includes the size.
        Bytes decoded(base64_Decode(ours.data(), lenText, nullptr));
        ASSERT_EQ(base64_Decode(ours.data(), lenText, decoded.data()), len);
        ASSERT_EQ(decoded, input) << "length " << len;
    }
}

TEST(CryptoDifferential, EcbMatchesOpenSslWithRandomKeys) {
    std::mt19937 rng(197);
    for (const auto& c : BlockCipherCases()) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 60; round++) {
            const Bytes key = RandomBytes(rng, c.lenKey);
            // One to 40 whole blocks, since neither side pads.
            const Bytes plain = RandomBytes(rng, c.block * (1 + rng() % 40));
            const Bytes cipher = EvpCipher(c.ecb, ReferenceKey(c, key), {}, plain, 1);
            ASSERT_EQ(ToHex(OurEcb(c, key, plain, 1)), ToHex(cipher)) << "key " << ToHex(key);
            ASSERT_EQ(ToHex(OurEcb(c, key, cipher, 0)), ToHex(plain)) << "key " << ToHex(key);
        }
    }
}

TEST(CryptoDifferential, FacadeCbcMatchesOpenSslAndTheMacIsItsLastBlock) {
    std::mt19937 rng(8067);
    for (const auto& c : BlockCipherCases()) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 30; round++) {
            const Bytes key = RandomBytes(rng, c.lenKey);
            const Bytes icv = RandomBytes(rng, c.block);
            const Bytes plain = RandomBytes(rng, c.block * (1 + rng() % 70));
            const Bytes cipher = EvpCipher(c.cbc, ReferenceKey(c, key), icv, plain, 1);
            ASSERT_EQ(ToHex(FacadeCompute(c, key, plain, 1, TCM_CBC, icv)), ToHex(cipher));
            ASSERT_EQ(ToHex(FacadeCompute(c, key, cipher, 0, TCM_CBC, icv)), ToHex(plain));
            // The last block of the CBC ciphertext, which MAC mode must return alone; plain always
            // has at least one block, so the iterator stays inside.
            const Bytes lastBlock(cipher.end() - static_cast<long>(c.block), cipher.end());
            ASSERT_EQ(ToHex(FacadeCompute(c, key, plain, 1, TCM_MAC, icv)), ToHex(lastBlock));
            ASSERT_EQ(ToHex(FacadeCompute(c, key, plain, 1, TCM_ECB, icv)),
                      ToHex(EvpCipher(c.ecb, ReferenceKey(c, key), {}, plain, 1)))
                << "ECB ignores the chaining value";
        }
    }
}
