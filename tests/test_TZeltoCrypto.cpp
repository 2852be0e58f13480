// The crypto facade: configuration, padding, the compute paths and their failures, the result
// texts, the trace lines and the wiping of key material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CryptoTestHex.h"
#include "TZeltoCrypto.h"
#include "TestLogCapture.h"

namespace {

// Input for every digest in the first test and for the CRC16 compute in the trace test.
const std::string kDigits = "123456789";

// Copies the result buffer into a vector. When no buffer is allocated it gives an empty vector, so
// failed computes can be compared with Bytes().
Bytes Result(const TZeltoCrypto& crypto) {
    const TZeltoMemory& r = crypto.DataResult;
    return r.FileData != nullptr ? Bytes(r.FileData, r.FileData + r.LenFileData) : Bytes();
}

// Same as Result, but for the staged input, which Padding can grow in place.
Bytes Input(const TZeltoCrypto& crypto) {
    const TZeltoMemory& r = crypto.DataInput;
    return r.FileData != nullptr ? Bytes(r.FileData, r.FileData + r.LenFileData) : Bytes();
}

// Returns 1 on success. ASSERT_EQ inside a void helper ends only this helper, so the calling test
// goes on after a failure here.
void Add(TZeltoCrypto& crypto, const Bytes& bytes) {
    ASSERT_EQ(crypto.Add(bytes.data(), static_cast<int32_t>(bytes.size())), 1);
}

// Whether the object's own bytes hold the pattern anywhere.
template <typename T>
bool HoldsBytes(const T& object, const Bytes& pattern) {
    // Only the sizeof(T) bytes of the object itself are scanned. Data the object reaches through
    // pointers is not seen, so this finds key material held inline, such as an expanded schedule.
    const auto* begin = reinterpret_cast<const uint8_t*>(&object);
    const auto* end = begin + sizeof(T);
    return std::search(begin, end, pattern.begin(), pattern.end()) != end;
}

// The first round key of an AES encryption schedule is the key itself, word by word.
Bytes AsScheduleWords(const Bytes& key) {
    // Packs each 4 key bytes big-endian into a word and stores the word in host order. On a
    // little-endian host, key bytes 00 01 02 03 become w = 0x00010203, stored as 03 02 01 00. The
    // key length must be a multiple of 4.
    Bytes words(key.size());
    for (size_t i = 0; i < key.size(); i += 4) {
        const uint32_t w = (uint32_t{key[i]} << 24) | (uint32_t{key[i + 1]} << 16) |
                           (uint32_t{key[i + 2]} << 8) | key[i + 3];
        std::memcpy(&words[i], &w, 4);
    }
    return words;
}

// Sixteen bytes, so each Config with this key selects AES with a 128-bit key.
const Bytes kAesKey = FromHex("009e604a6e419cd6a010ed980eea3d8a");

}  // namespace

// One object with the input added once is reconfigured for each case. This shows that Config keeps
// DataInput and that each Compute replaces DataResult. The second Config argument is the SHA
// digest size in bytes and is 0 for the others.
TEST(TZeltoCrypto, DigestsOfOneInputInTurnAndTheirHexText) {
    struct Case {
        TCryptoAlgoritm algoritm;
        uint32_t shaSize;
        const char* hex;
    };
    const std::vector<Case> cases = {
        {TCA_MD5, 0, "25F9E794323B453885F5181F1B624D0B"},
        {TCA_CRC16, 0, "BB3D"},  // most significant byte first
        {TCA_CRC32, 0, "CBF43926"},
        {TCA_SHA, 20, "F7C3BC1D808E04732ADF679965CCC34CA7AE3441"},
        {TCA_SHA, 28, "9B3E61BF29F17C75572FAE2E86E17809A4513D07C8A18152ACF34521"},
        {TCA_SHA, 32, "15E2B0D3C33891EBB0F1EF609EC419420C20E320CE94C65FBC8C3312448EB225"},
        {TCA_SHA, 48,
         "EB455D56D2C1A69DE64E832011F3393D45F3FA31D6842F21AF92D2FE469C499DA5E3179847334A18479C8D1DEDEA1BE3"},
        {TCA_SHA, 64,
         "D9E6762DD1C8EAF6D61B3C6192FC408D4D6D5F1176D0C29169BC24E71C3F274AD27FCD5811B313D681F7E55EC02D73D4"
         "99C95455B6B5BB503ACF574FBA8FFE85"},
    };
    TZeltoCrypto crypto;
    Add(crypto, FromText(kDigits));
    for (const auto& c : cases) {
        // Labels any failure with the algorithm name and size, because every case runs in the same
        // loop.
        SCOPED_TRACE(testing::Message() << TZeltoCrypto::GetAlgoritmName(c.algoritm) << " " << c.shaSize);
        ASSERT_EQ(crypto.Config(c.algoritm, c.shaSize), 1);
        ASSERT_EQ(crypto.Compute(TCM_ECB), 1);
        // The hex text is upper case, with two characters per result byte.
        EXPECT_STREQ(crypto.GetResultHexAscii(), c.hex);
    }
    // After the loop the result is the last case's 64-byte digest.
    EXPECT_EQ(crypto.DataResult.LenFileData, 64u);
    EXPECT_EQ(Input(crypto), FromText(kDigits)) << "the input stays until Clear";
}

// 30 is not one of the SHA sizes the facade accepts. Config returns 0 and keeps both the algorithm
// and the 48-byte size from the earlier call.
TEST(TZeltoCrypto, InvalidShaSizeFailsAndKeepsThePreviousAlgorithm) {
    TestLogCapture log;
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_SHA, 48), 1);
    EXPECT_EQ(crypto.Config(TCA_SHA, 30), 0);
    EXPECT_TRUE(log.Contains("SetCryptoAlgoritmSHA=[30] nao e valido\n"));
    EXPECT_EQ(crypto.CryptoAlgoritm, TCA_SHA);
    EXPECT_EQ(crypto.CryptoAlgoritmSHA, 48u);
    Add(crypto, FromText("abc"));
    ASSERT_EQ(crypto.Compute(TCM_ECB), 1);
    EXPECT_EQ(crypto.DataResult.LenFileData, 48u) << "still SHA-384";
}

// With TCA_Base64, the second Config argument chooses the direction: 1 encodes and 0 decodes.
// Characters outside the alphabet decode to zero bytes instead of failing, so "!!!!" gives three
// zeros. A 5-character input fails when the output size is worked out and leaves the result empty.
TEST(TZeltoCrypto, Base64ThroughTheFacade) {
    struct Case {
        const char* name;
        uint32_t encode;
        std::string input;
        int result;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"one byte", 1, "M", 1, "TQ=="},        {"RFC text", 1, "foobar", 1, "Zm9vYmFy"},
        {"decode", 0, "Zm9vYg==", 1, "foob"},   {"outside the alphabet", 0, "!!!!", 1, std::string(3, '\0')},
        {"five characters", 0, "Zm9vY", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so the log check below sees only that case's lines.
        TestLogCapture log;
        TZeltoCrypto crypto;
        ASSERT_EQ(crypto.Config(TCA_Base64, c.encode), 1);
        Add(crypto, FromText(c.input));
        EXPECT_EQ(crypto.Compute(TCM_ECB), c.result);
        EXPECT_EQ(Result(crypto), FromText(c.output));
        // The size-failure line must appear exactly in the failing case and in no other.
        EXPECT_EQ(
            log.Contains(
                "Falha ao pegar tamanho para BASE64, LenBuffRespTmp=[0] IsCipher=[0] LenInputTouse=[5]\n"),
            c.result == 0);
    }
}

// The last Config argument is 1 to encrypt. Both keys give an 8-byte block, and the 16-byte key
// made of two equal halves must give the same ciphertext as the 8-byte half alone.
TEST(TZeltoCrypto, TripleDesWithEqualKeyHalvesIsSingleDes) {
    const Bytes half = FromHex("133457799bbcdff1");
    Bytes doubled = half;
    doubled.insert(doubled.end(), half.begin(), half.end());
    const Bytes plain = FromHex("0123456789abcdef");
    for (const Bytes& key : {half, doubled}) {
        TZeltoCrypto crypto;
        ASSERT_EQ(crypto.Config(TCA_DES, key.data(), static_cast<uint8_t>(key.size()), 1), 1);
        EXPECT_EQ(crypto.LenMultiploData, 8);
        Add(crypto, plain);
        ASSERT_EQ(crypto.Compute(TCM_ECB), 1);
        EXPECT_EQ(ToHex(Result(crypto)), "85e813540f0ab405") << "key length " << key.size();
    }
}

// 20 bytes is not a multiple of AES's 16-byte block, so Compute refuses. TCP_None and the unknown
// padding code 7 also fail, and neither changes the input. Zero padding rounds 20 up to 32 by
// appending 12 zero bytes, and a second call on the aligned 32 bytes changes nothing.
TEST(TZeltoCrypto, AesNeedsWholeBlocksAndZeroPaddingGivesThem) {
    TestLogCapture log;
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_AES, kAesKey.data(), 16, 1), 1);
    const Bytes plain(20, 0x41);
    Add(crypto, plain);
    EXPECT_EQ(crypto.Compute(TCM_ECB), 0);
    EXPECT_TRUE(log.Contains(
        "CryptoAlgoritm=[80]: Tamanho LenInputTouse=[20] nao e multiplo de LenMultiploData=[16]\n"));
    EXPECT_EQ(crypto.Padding(TCP_None), 0);
    EXPECT_TRUE(log.Contains(
        "CryptoAlgoritm=[TCA_AES], CryptoPadding=[TCP_None] Apos aplicar Paddin, dados nao possui "
        "quantidade multipla, LenFileData=[20] LenMultiploData=[16]\n"));
    EXPECT_EQ(crypto.Padding(static_cast<TCryptoPadding>(7)), 0);
    EXPECT_TRUE(
        log.Contains("CryptoAlgoritm=[TCA_AES] CryptoPadding=[UNKNOW] nao suportado ou nao implementado\n"));
    EXPECT_EQ(crypto.DataInput.LenFileData, 20u) << "failed paddings add nothing";

    ASSERT_EQ(crypto.Padding(TCP_ZeroPadding), 1);
    // Expected padded input: the 20 plaintext bytes followed by 12 zeros.
    Bytes padded(32, 0);
    std::copy(plain.begin(), plain.end(), padded.begin());
    EXPECT_EQ(Input(crypto), padded);
    ASSERT_EQ(crypto.Padding(TCP_ZeroPadding), 1);
    EXPECT_EQ(crypto.DataInput.LenFileData, 32u) << "an aligned buffer gets nothing more";

    // The chained pass restores the padded input, zeros included.
    const Bytes icv(16, 0x5C);
    // CBC takes a chaining value whose length must equal the block size (see
    // ChainingValueMustBeOneBlock).
    ASSERT_EQ(crypto.Compute(TCM_CBC, icv.data(), 16), 1);
    const Bytes cipher = Result(crypto);
    TZeltoCrypto back;
    // A last argument of 0 configures decryption. The same key and chaining value undo the
    // encryption.
    ASSERT_EQ(back.Config(TCA_AES, kAesKey.data(), 16, 0), 1);
    Add(back, cipher);
    ASSERT_EQ(back.Compute(TCM_CBC, icv.data(), 16), 1);
    EXPECT_EQ(Result(back), padded);
}

TEST(TZeltoCrypto, PaddingOfAnEmptyBufferOrWithoutABlockCipher) {
    struct Case {
        TCryptoAlgoritm algoritm;
        uint32_t value;
        int result;
    };
    // Hashes need no padding; without a block size there is nothing to pad to.
    const std::vector<Case> cases = {
        {TCA_MD5, 0, 1},   {TCA_SHA, 32, 1},   {TCA_CRC16, 0, 0},
        {TCA_CRC32, 0, 0}, {TCA_Base64, 1, 0}, {TCA_None, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TZeltoCrypto::GetAlgoritmName(c.algoritm));
        TestLogCapture log;
        TZeltoCrypto crypto;
        // Config refuses TCA_None (see ConfigRefusals), so that case stays unconfigured.
        if (c.algoritm != TCA_None) {
            ASSERT_EQ(crypto.Config(c.algoritm, c.value), 1);
        }
        // Every case first fails on an empty input, whatever the algorithm.
        EXPECT_EQ(crypto.Padding(TCP_ZeroPadding), 0);
        EXPECT_TRUE(log.Contains("Nao foi inserido nenhum dado para Computing\n"));
        Add(crypto, FromText("abcde"));
        // With 5 bytes staged, the hashes report success and the rest report failure, and no case
        // changes the input.
        EXPECT_EQ(crypto.Padding(TCP_ZeroPadding), c.result);
        EXPECT_EQ(Input(crypto), FromText("abcde"));
    }
}

// The second Padding argument pads a caller's buffer instead of DataInput. The DES block of 8
// turns the 3 bytes of "abc" into 8, and the staged input stays empty.
TEST(TZeltoCrypto, PaddingOfAnotherBuffer) {
    TZeltoCrypto crypto;
    const Bytes key(8, 0x11);
    ASSERT_EQ(crypto.Config(TCA_DES, key.data(), 8, 1), 1);
    TZeltoMemory other;
    other.Add("abc");
    ASSERT_EQ(crypto.Padding(TCP_ZeroPadding, &other), 1);
    EXPECT_EQ(other.LenFileData, 8u);
    EXPECT_EQ(crypto.DataInput.LenFileData, 0u);
}

// An 8-byte chaining value with a 16-byte block is refused, and no result buffer is left behind.
TEST(TZeltoCrypto, ChainingValueMustBeOneBlock) {
    TestLogCapture log;
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_AES, kAesKey.data(), 16, 1), 1);
    Add(crypto, Bytes(32, 1));
    const Bytes icv(8, 0);
    EXPECT_EQ(crypto.Compute(TCM_CBC, icv.data(), 8), 0);
    EXPECT_TRUE(log.Contains("Tamanho LenICV=[8] e invalido do LenMultiploData=[16] \n"));
    EXPECT_EQ(crypto.DataResult.LenFileData, 0u);
}

// Each case starts from a working CRC32 configuration. A refused Config must leave the algorithm
// at CRC32 and the block size at 0. The log prints algorithm codes in decimal, so 0x99 appears as
// 153. RSA is refused here even though GetCryptoMultipleOutput accepts it.
TEST(TZeltoCrypto, ConfigRefusals) {
    struct Case {
        const char* name;
        TCryptoAlgoritm algoritm;
        uint8_t lenKey;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"reserved RSA", TCA_RSA, 16, "CRYPTO: SetCryptoAlgoritm=[112] nao suportado\n"},
        {"none", TCA_None, 16, "CRYPTO: SetCryptoAlgoritm=[0] nao suportado\n"},
        {"unknown code", static_cast<TCryptoAlgoritm>(0x99), 16,
         "CRYPTO: SetCryptoAlgoritm=[153] nao suportado\n"},
        {"AES key of 20 bytes", TCA_AES, 20, "Falha na aes_Init\n"},
        {"AES without key", TCA_AES, 0, "Falha na aes_Init\n"},
        {"DES key of 12 bytes", TCA_DES, 12, "Falha na des_Init\n"},
    };
    // 32 bytes, so every key length tried reads inside this buffer.
    const Bytes key(32, 0x33);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        TZeltoCrypto crypto;
        ASSERT_EQ(crypto.Config(TCA_CRC32, 0), 1);
        EXPECT_EQ(crypto.Config(c.algoritm, key.data(), c.lenKey, 1), 0);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_EQ(crypto.CryptoAlgoritm, TCA_CRC32);
        EXPECT_EQ(crypto.LenMultiploData, 0);
    }
}

// The static query reports the size that output comes in multiples of. For hashes and CRCs that is
// the digest length, for ciphers the block size, and for RSA the key length. A bad SHA size, a bad
// RSA key length, Base64 and TCA_None all return 0.
TEST(TZeltoCrypto, MultipleOutputOfEachAlgorithm) {
    struct Case {
        TCryptoAlgoritm algoritm;
        uint16_t lenKey;
        uint32_t shaSize;
        int result;
        uint16_t multiple;
        const char* message;
    };
    const std::vector<Case> cases = {
        {TCA_MD5, 0, 0, 1, 16, nullptr},
        {TCA_CRC16, 0, 0, 1, 2, nullptr},
        {TCA_CRC32, 0, 0, 1, 4, nullptr},
        {TCA_SHA, 0, 28, 1, 28, nullptr},
        {TCA_SHA, 0, 30, 0, 0, "Parametro invalido, SetCryptoAlgoritmSHA=[0x1E]\n"},
        {TCA_AES, 0, 0, 1, 16, nullptr},
        {TCA_DES, 0, 0, 1, 8, nullptr},
        {TCA_RSA, 256, 0, 1, 256, nullptr},
        {TCA_RSA, 100, 0, 0, 0, "Parametro invalido, LenKey=[100]\n"},
        {TCA_Base64, 0, 0, 0, 0, "Parametro invalido, SetCryptoAlgoritm=[0x40]\n"},
        {TCA_None, 0, 0, 0, 0, "Parametro invalido, SetCryptoAlgoritm=[0x0] LenMultiple=["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << TZeltoCrypto::GetAlgoritmName(c.algoritm) << " " << c.lenKey << " " << c.shaSize);
        TestLogCapture log;
        // Starts at 0, so the expected 0 for failing cases holds whether the call writes 0 or
        // leaves the value alone.
        uint16_t multiple = 0;
        EXPECT_EQ(TZeltoCrypto::GetCryptoMultipleOutput(c.algoritm, c.lenKey, &multiple, c.shaSize),
                  c.result);
        EXPECT_EQ(multiple, c.multiple);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        }
    }
    // A null output pointer is refused.
    EXPECT_EQ(TZeltoCrypto::GetCryptoMultipleOutput(TCA_MD5, 0, nullptr, 0), 0);
}

// After Clear, re-adding input is not enough: the algorithm is back at 0, so Compute fails, logs
// three lines and leaves the hex text empty.
TEST(TZeltoCrypto, ComputeWithoutConfigFails) {
    TestLogCapture log;
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_MD5, 0), 1);
    Add(crypto, FromText("abc"));
    ASSERT_EQ(crypto.Compute(TCM_ECB), 1);
    ASSERT_EQ(crypto.Clear(), 1);
    Add(crypto, FromText("abc"));
    EXPECT_EQ(crypto.Compute(TCM_ECB), 0);
    EXPECT_TRUE(log.Contains("SetCryptoAlgoritm=[0] e Invalido\n"));
    EXPECT_TRUE(log.Contains("Parametro invalido, InputTouse=["));
    EXPECT_TRUE(log.Contains("CryptoAlgoritm=[0] CryptoType=[0]\n"));
    EXPECT_STREQ(crypto.GetResultHexAscii(), "");
}

TEST(TZeltoCrypto, ComputeOverEmptyInputFails) {
    TestLogCapture log;
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_MD5, 0), 1);
    // A zero length fails before any hashing.
    EXPECT_EQ(crypto.Compute("abc", 0), 0);
    EXPECT_TRUE(log.Contains("Nenhum dado foi adicionado para criptografia\n"));
}

// The pointer form hashes or ciphers the given bytes directly and leaves DataInput empty. copy
// starts as a 3-byte malloc block. After the call it holds 32 bytes that the caller releases with
// std::free, and it must match DataResult byte for byte.
TEST(TZeltoCrypto, ComputeOverGivenBytesHandsTheCallerACopy) {
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_AES, kAesKey.data(), 16, 1), 1);
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(3));
    uint32_t lenCopy = 0;
    ASSERT_EQ(crypto.Compute(plain.data(), static_cast<uint32_t>(plain.size()), &copy, &lenCopy), 1);
    ASSERT_EQ(lenCopy, 32u);
    // Each block alone: the FIPS-197 block twice.
    EXPECT_EQ(ToHex(copy, lenCopy), "69c4e0d86a7b0430d8cdb78070b4c55a69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(Result(crypto), Bytes(copy, copy + lenCopy));
    std::free(copy);
    EXPECT_EQ(crypto.DataInput.LenFileData, 0u);
}

TEST(TZeltoCrypto, InputTakenFromTheResultItself) {
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_MD5, 0), 1);
    Add(crypto, FromText("abc"));
    ASSERT_EQ(crypto.Compute(TCM_ECB), 1);
    const Bytes first = Result(crypto);
    // The input is DataResult's own buffer, which the compute also writes. The result must still
    // equal hashing a separate copy of the first digest.
    ASSERT_EQ(crypto.Compute(crypto.DataResult.FileData, crypto.DataResult.LenFileData), 1);
    TZeltoCrypto reference;
    ASSERT_EQ(reference.Config(TCA_MD5, 0), 1);
    Add(reference, first);
    ASSERT_EQ(reference.Compute(TCM_ECB), 1);
    EXPECT_EQ(Result(crypto), Result(reference));
}

// Re-Config with a 5-byte AES key fails but leaves TCA_AES selected. Each mode must then return 0
// and leave the result empty.
TEST(TZeltoCrypto, CipherLeftWithoutKeyAfterFailedConfigComputesNothing) {
    TZeltoCrypto crypto;
    ASSERT_EQ(crypto.Config(TCA_AES, kAesKey.data(), 16, 1), 1);
    EXPECT_EQ(crypto.Config(TCA_AES, kAesKey.data(), 5, 1), 0);
    EXPECT_EQ(crypto.CryptoAlgoritm, TCA_AES);
    Add(crypto, Bytes(32, 0x77));
    for (TCryptoMode mode : {TCM_ECB, TCM_CBC, TCM_MAC}) {
        EXPECT_EQ(crypto.Compute(mode), 0);
        EXPECT_EQ(crypto.DataResult.LenFileData, 0u) << "no unencrypted block in the result";
    }
}

// A length of -1 takes the length from the text up to its terminator, while an explicit 4 keeps
// the embedded zero. A TZeltoMemory argument appends its bytes. A null TZeltoMemory is refused
// without a log line, and a null raw buffer with a length is refused with one; neither changes the
// 9 staged bytes.
TEST(TZeltoCrypto, AddForms) {
    TestLogCapture log;
    TZeltoCrypto crypto;
    EXPECT_EQ(crypto.Add("abc", -1), 1);
    EXPECT_EQ(crypto.Add("de\0f", 4), 1);
    TZeltoMemory more;
    more.Add("gh");
    EXPECT_EQ(crypto.Add(&more), 1);
    EXPECT_EQ(Input(crypto), Bytes({'a', 'b', 'c', 'd', 'e', 0, 'f', 'g', 'h'}));

    EXPECT_EQ(crypto.Add(static_cast<const TZeltoMemory*>(nullptr)), 0);
    EXPECT_FALSE(log.Contains("Parametro invalido"));
    EXPECT_EQ(crypto.Add(nullptr, 3), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido Buff=[(nil)] LenBuff=[3]\n"));
    EXPECT_EQ(crypto.DataInput.LenFileData, 9u);
}

// A head-info of 0 gives lines with no prefix. The inner block ends before the text is read, so
// the destructor's leave line is captured. Add(nullptr, 1) fails, but its error line is outside
// the mask and must not appear.
TEST(TZeltoCrypto, TraceLinesCarryTheCryptoHeadWord) {
    // Only the crypto head channel: its enter and leave lines, and no error line.
    TestLogCapture log(0x00, 0x00100000);
    {
        TZeltoCrypto crypto;
        crypto.Config(TCA_CRC16, 0);
        crypto.Add(nullptr, 1);
        crypto.Add(kDigits.data(), -1);
        crypto.Compute(TCM_ECB);
    }
    const std::string text = log.Text();
    for (const char* line :
         {"<TZeltoCrypto::TZeltoCrypto>\n", "<TZeltoCrypto::Clear>\n", "</TZeltoCrypto::Clear result=[1]>\n",
          "</TZeltoCrypto::Config result=[1]>\n", "</TZeltoCrypto::Add result=[0]>\n",
          "</TZeltoCrypto::Compute result=[1]>\n", "</TZeltoCrypto::~TZeltoCrypto>\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in [" << text << "]";
    }
    EXPECT_EQ(text.find("Parametro invalido"), std::string::npos);
}

// Codes without a name give "UNKNOW".
TEST(TZeltoCrypto, Names) {
    EXPECT_STREQ(TZeltoCrypto::GetAlgoritmName(TCA_SHA), "TCA_SHA");
    EXPECT_STREQ(TZeltoCrypto::GetAlgoritmName(TCA_Base64), "TCA_Base64");
    EXPECT_STREQ(TZeltoCrypto::GetAlgoritmName(static_cast<TCryptoAlgoritm>(0x22)), "UNKNOW");
    EXPECT_STREQ(TZeltoCrypto::GetPaddingName(TCP_ZeroPadding), "TCP_ZeroPadding");
    EXPECT_STREQ(TZeltoCrypto::GetPaddingName(static_cast<TCryptoPadding>(2)), "UNKNOW");
    EXPECT_EQ(TZeltoCrypto::GetCryptoType(TCA_RSA), TCT_Crypto);
    EXPECT_EQ(TZeltoCrypto::GetCryptoType(TCA_Base64), TCT_Encode);
}

// Clear must wipe the inline key schedule, and so must the destructor. To look at the bytes after
// the destructor, the object is built with placement new in a local buffer and destroyed by an
// explicit call. The buffer's bytes can still be read after that.
TEST(TZeltoCrypto, KeyMaterialIsWipedByClearAndDestructor) {
    const Bytes pattern = AsScheduleWords(kAesKey);
    {
        TZeltoCrypto crypto;
        ASSERT_EQ(crypto.Config(TCA_AES, kAesKey.data(), 16, 1), 1);
        ASSERT_TRUE(HoldsBytes(crypto, pattern)) << "the schedule starts with the key";
        ASSERT_EQ(crypto.Clear(), 1);
        EXPECT_FALSE(HoldsBytes(crypto, pattern));
    }
    // Aligned for TZeltoCrypto so placement new is valid.
    alignas(TZeltoCrypto) unsigned char storage[sizeof(TZeltoCrypto)];
    auto* crypto = new (storage) TZeltoCrypto;
    ASSERT_EQ(crypto->Config(TCA_AES, kAesKey.data(), 16, 1), 1);
    crypto->~TZeltoCrypto();
    EXPECT_EQ(std::search(storage, storage + sizeof(storage), pattern.begin(), pattern.end()),
              storage + sizeof(storage));
}
