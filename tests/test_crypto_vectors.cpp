// The crypto modules against the published test vectors of their standards, and their result codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CryptoTestHex.h"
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

// Key, plaintext and ciphertext as lowercase hex; a plaintext may span several blocks.
struct CipherVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Writes to a separate buffer rather than in place, one Crypt call per block, and returns hex text
// to compare with the vector; Init and Crypt report 0 on success.
template <typename Context, typename Init, typename Crypt>
std::string RunBlocks(Init init, Crypt crypt, const CipherVector& v, uint32_t direction, const Bytes& input,
                      uint32_t block) {
    Context context;
    const Bytes key = FromHex(v.key);
    EXPECT_EQ(init(&context, key.data(), static_cast<uint32_t>(key.size()), direction), 0);
    Bytes out(input.size());
    for (size_t i = 0; i < input.size(); i += block)
        EXPECT_EQ(crypt(&context, input.data() + i, out.data() + i), 0);
    return ToHex(out);
}

// Every vector runs both ways: direction 1 turns plain into cipher and direction 0 turns cipher
// back into plain.
template <typename Context, typename Init, typename Crypt>
void CheckBothWays(Init init, Crypt crypt, const std::vector<CipherVector>& vectors, uint32_t block) {
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(RunBlocks<Context>(init, crypt, v, 1, FromHex(v.plain), block), v.cipher);
        EXPECT_EQ(RunBlocks<Context>(init, crypt, v, 0, FromHex(v.cipher), block), v.plain);
    }
}

// One Update over the whole text, with result codes left unchecked here; the empty text reaches
// Final with no data at all.
std::string Md5(const std::string& text) {
    TMD5Context context;
    uint8_t digest[16];
    md5_Init(&context);
    md5_Update(&context, text.data(), static_cast<uint32_t>(text.size()));
    md5_Final(&context, digest);
    return ToHex(digest, sizeof(digest));
}

// Feeds the text in two pieces, so that the buffering across Update calls is exercised as well.
template <typename Context, typename Init, typename Update, typename Final>
std::string Sha(Init init, Update update, Final final, const std::string& text, size_t lenDigest) {
    Context context;
    // Sized for the longest digest, 64 bytes; only lenDigest of them become hex.
    uint8_t digest[64] = {};
    EXPECT_EQ(init(&context), 1);
    // Splitting at half gives "abc" as pieces of 1 and 2 bytes. A one-character text would leave
    // an empty first half, which Update must refuse with 0.
    const size_t half = text.size() / 2;
    EXPECT_EQ(update(&context, text.data(), static_cast<uint32_t>(half)), half > 0 ? 1 : 0);
    EXPECT_EQ(update(&context, text.data() + half, static_cast<uint32_t>(text.size() - half)), 1);
    EXPECT_EQ(final(&context, digest), 1);
    return ToHex(digest, lenDigest);
}

const std::string kAbc = "abc";
// 56 characters, 448 bits: with the 0x80 byte and the 8-byte length it needs 65 bytes, more than
// one 64-byte block, so padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 characters, 896 bits: the same spill for the 128-byte blocks of SHA-384 and SHA-512 with
// their 16-byte length, 112 + 1 + 16 = 129.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

}  // namespace

// The stride is ZELTO_AES_BLOCK_SIZE, so each single-block vector takes one Crypt call for every
// key size.
TEST(CryptoVectors, AesFips197AppendixC) {
    CheckBothWays<TAESContext>(
        aes_Init, aes_Crypt,
        {
            {"AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
             "69c4e0d86a7b0430d8cdb78070b4c55a"},
            {"AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617",
             "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
            {"AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
             "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        },
        ZELTO_AES_BLOCK_SIZE);
}

// The two rows with parity bits set and clear must give the same ciphertext, since DES ignores the
// low bit of each key byte; the 24-byte key row holds three plaintext blocks, so the block loop
// runs three times.
TEST(CryptoVectors, DesAndTripleDes) {
    CheckBothWays<TDESContext>(
        des_Init, des_Crypt,
        {
            {"FIPS 46 worked example", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
            {"variable plaintext, parity bits set", "0101010101010101", "8000000000000000",
             "95f8a5e5dd31d900"},
            {"variable plaintext, parity bits clear", "0000000000000000", "8000000000000000",
             "95f8a5e5dd31d900"},
            {"SP 800-67 three keys", "0123456789abcdef23456789abcdef01456789abcdef0123",
             "5468652071756663"
             "6b2062726f776e20"
             "666f78206a756d70",
             "a826fd8ce53b855f"
             "cce21c8112256fe6"
             "68d5c05dd9b6b900"},
        },
        ZELTO_DES_BLOCK_SIZE);
}

// Compares the module with itself rather than a fixed vector: the 16-byte key K1 K2 must act
// exactly like the 24-byte key K1 K2 K1, in both directions.
TEST(CryptoVectors, TwoKeyTripleDesIsThreeKeyWithK3EqualK1) {
    const Bytes k1 = FromHex("0123456789abcdef");
    const Bytes k2 = FromHex("fedcba9876543210");
    Bytes two = k1;
    two.insert(two.end(), k2.begin(), k2.end());
    Bytes three = two;
    three.insert(three.end(), k1.begin(), k1.end());
    const Bytes plain = FromHex("0011223344556677");
    for (uint32_t direction : {1u, 0u}) {
        TDESContext a, b;
        uint8_t outA[8], outB[8];
        ASSERT_EQ(des_Init(&a, two.data(), 16, direction), 0);
        ASSERT_EQ(des_Init(&b, three.data(), 24, direction), 0);
        des_Crypt(&a, plain.data(), outA);
        des_Crypt(&b, plain.data(), outB);
        EXPECT_EQ(ToHex(outA, 8), ToHex(outB, 8)) << "direction " << direction;
    }
}

TEST(CryptoVectors, Md5Rfc1321Suite) {
    const std::vector<std::pair<std::string, const char*>> suite = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(Md5(text), digest) << '"' << text << '"';
}

// Each lambda fixes its digest length: 20 bytes for SHA-1, 28 or 32 for the SHA-256 family and 48
// or 64 for the SHA-512 family.
TEST(CryptoVectors, ShaFips180Examples) {
    const auto sha1 = [](const std::string& t) {
        return Sha<TSHA1Context>(CZeltoSHA1_Init, CZeltoSHA1_Update, CZeltoSHA1_Final, t, 20);
    };
    const auto sha256 = [](const std::string& t, int is224) {
        return Sha<TSHA256Context>([is224](TSHA256Context* c) { return CZeltoSHA256_Init(c, is224); },
                                   CZeltoSHA256_Update, CZeltoSHA256_Final, t, is224 ? 28 : 32);
    };
    const auto sha512 = [](const std::string& t, int is384) {
        return Sha<TSHA512Context>([is384](TSHA512Context* c) { return CZeltoSHA512_Init(c, is384); },
                                   CZeltoSHA512_Update, CZeltoSHA512_Final, t, is384 ? 48 : 64);
    };
    EXPECT_EQ(sha1(kAbc), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1(k448), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha256(kAbc, 1), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
    EXPECT_EQ(sha256(k448, 1), "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525");
    EXPECT_EQ(sha256(kAbc, 0), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256(k448, 0), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(
        sha512(kAbc, 1),
        "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(
        sha512(k896, 1),
        "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039");
    EXPECT_EQ(sha512(kAbc, 0),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(sha512(k896, 0),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
              "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
}

// The digits 1 to 9 give each CRC its check value; a zero length must give 0 for both, as the
// bitwise definitions also yield.
TEST(CryptoVectors, CrcCheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(crc16_Compute(digits.data(), 9), 0xBB3D);
    EXPECT_EQ(crc32_Compute(digits.data(), 9), 0xCBF43926u);
    EXPECT_EQ(crc16_Compute(digits.data(), 0), 0);
    EXPECT_EQ(crc32_Compute(digits.data(), 0), 0u);
}

TEST(CryptoVectors, Base64Rfc4648Section10) {
    const std::vector<std::pair<std::string, std::string>> suite = {
        {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : suite) {
        SCOPED_TRACE(plain);
        const uint32_t lenPlain = static_cast<uint32_t>(plain.size());
        const uint32_t lenEncoded = static_cast<uint32_t>(encoded.size());
        // Pre-filled with '?', so any place the encoder leaves unwritten shows up in the
        // comparison.
        std::string text(base64_Encode(plain.data(), lenPlain, nullptr), '?');
        EXPECT_EQ(base64_Encode(plain.data(), lenPlain, text.data()), text.size());
        EXPECT_EQ(text, encoded);
        // The size query must already equal the plaintext length, since decoded is compared with
        // it size included: 1 byte for "Zg==", 2 for "Zm8=".
        Bytes decoded(base64_Decode(encoded.data(), lenEncoded, nullptr));
        EXPECT_EQ(base64_Decode(encoded.data(), lenEncoded, decoded.data()), decoded.size());
        EXPECT_EQ(decoded, FromText(plain));
    }
    EXPECT_EQ(base64_Encode("", 0, nullptr), 0u);
}

TEST(CryptoVectors, Base64DecoderTakesAnyTextAndStaysInsideItsLength) {
    struct Case {
        const char* text;
        uint32_t len;
        const char* hex;
    };
    // In "Zg==Zg==" the first group keeps all three bytes, 66 00 00, because its "=" signs are not
    // the last two places of the text; only the second group is cut to 66, four bytes in all.
    const std::vector<Case> cases = {
        {"!!!!", 4, "000000"},  // outside the alphabet counts as 0
        {"A===", 4, "00"},      // only the last two places shorten the output
        {"====", 4, "00"},
        {"AB=C", 4, "0010"},  // "=" inside a group is a 0 digit and shortens by one
        {"Zg==Zg==", 8, "66000066"},
        {"Zm9v", 3, ""},  // not a multiple of 4
        {"Zm9vY", 5, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The announced length, which is 0 for the texts whose length is not a multiple of 4.
        const uint32_t len = base64_Decode(c.text, c.len, nullptr);
        // A guard byte after the announced length catches any write past it.
        Bytes out(len + 1, 0xEE);
        EXPECT_EQ(base64_Decode(c.text, c.len, out.data()), len);
        EXPECT_EQ(out.back(), 0xEE);
        out.pop_back();
        EXPECT_EQ(ToHex(out), c.hex);
    }
}

// Code 3 marks a null pointer or a zero length and leaves the context untouched, which the 0x5A
// fill makes visible; an unusable length such as 20 gives 1 and sets Initialised to 0.
TEST(CryptoVectors, ResultCodesOfTheCiphers) {
    const uint8_t key[32] = {1};
    uint8_t block[16] = {};
    TAESContext aes;
    std::memset(&aes, 0x5A, sizeof(aes));
    EXPECT_EQ(aes_Init(nullptr, key, 16, 1), 3);
    EXPECT_EQ(aes_Init(&aes, nullptr, 16, 1), 3);
    EXPECT_EQ(aes_Init(&aes, key, 0, 1), 3);
    EXPECT_EQ(aes.Initialised, 0x5A) << "a refused call leaves the context alone";
    EXPECT_EQ(aes_Init(&aes, key, 20, 1), 1);
    EXPECT_EQ(aes.Initialised, 0);
    EXPECT_EQ(aes_Crypt(&aes, block, block), 3) << "a wiped context is not initialised";
    // LastRound grows with the key: 16 bytes give 4 * (4 + 6) = 40, 24 give 48, 32 give 56. The
    // loop ends with a 32-byte key set up, so the null-pointer Crypt calls below meet an
    // initialised context and test only their pointers.
    for (uint32_t len : {16u, 24u, 32u}) {
        ASSERT_EQ(aes_Init(&aes, key, len, 1), 0);
        EXPECT_EQ(aes.LenKey, len);
        EXPECT_EQ(aes.LastRound, 4 * (len / 4 + 6));
    }
    EXPECT_EQ(aes_Crypt(nullptr, block, block), 3);
    EXPECT_EQ(aes_Crypt(&aes, nullptr, block), 3);
    EXPECT_EQ(aes_Crypt(&aes, block, nullptr), 3);

    // DES differs from AES: an unusable length such as 12 gives 2, and Crypt on that context also
    // gives 2 rather than 3; Count is 1 for one key and 3 for 16 or 24 bytes.
    TDESContext des;
    EXPECT_EQ(des_Init(nullptr, key, 8, 1), 3);
    EXPECT_EQ(des_Init(&des, nullptr, 8, 1), 3);
    for (uint32_t len : {8u, 16u, 24u}) {
        ASSERT_EQ(des_Init(&des, key, len, 1), 0);
        EXPECT_EQ(des.Count, len == 8 ? 1 : 3);
    }
    EXPECT_EQ(des_Init(&des, key, 12, 1), 2);
    EXPECT_EQ(des.Initialised, 0);
    EXPECT_EQ(des_Crypt(&des, block, block), 2);
    EXPECT_EQ(des_Crypt(nullptr, block, block), 3);
}

// The SHA modules return 1 on success and 0 on refusal, while MD5 returns 0 on success and 3 on
// refusal.
TEST(CryptoVectors, ResultCodesOfTheHashes) {
    uint8_t digest[64];
    TSHA1Context sha1;
    TSHA256Context sha256;
    TSHA512Context sha512;
    EXPECT_EQ(CZeltoSHA1_Init(nullptr), 0);
    EXPECT_EQ(CZeltoSHA256_Init(nullptr, 0), 0);
    EXPECT_EQ(CZeltoSHA512_Init(nullptr, 0), 0);
    ASSERT_EQ(CZeltoSHA1_Init(&sha1), 1);
    ASSERT_EQ(CZeltoSHA256_Init(&sha256, 0), 1);
    ASSERT_EQ(CZeltoSHA512_Init(&sha512, 0), 1);
    // Update refuses a missing context, missing bytes and an empty piece.
    EXPECT_EQ(CZeltoSHA1_Update(nullptr, "a", 1), 0);
    EXPECT_EQ(CZeltoSHA1_Update(&sha1, nullptr, 1), 0);
    EXPECT_EQ(CZeltoSHA1_Update(&sha1, "a", 0), 0);
    EXPECT_EQ(CZeltoSHA256_Update(&sha256, "a", 0), 0);
    EXPECT_EQ(CZeltoSHA512_Update(&sha512, nullptr, 1), 0);
    EXPECT_EQ(CZeltoSHA1_Final(nullptr, digest), 0);
    EXPECT_EQ(CZeltoSHA256_Final(&sha256, nullptr), 0);

    TMD5Context md5;
    EXPECT_EQ(md5_Init(nullptr), 3);
    ASSERT_EQ(md5_Init(&md5), 0);
    EXPECT_EQ(md5_Update(&md5, nullptr, 1), 3);
    // The refused Update leaves the context usable: Final over no data still succeeds.
    EXPECT_EQ(md5_Final(&md5, digest), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&md5);
    EXPECT_EQ(std::count(bytes, bytes + sizeof(md5), 0), static_cast<long>(sizeof(md5)))
        << "the final step wipes the context";
}
