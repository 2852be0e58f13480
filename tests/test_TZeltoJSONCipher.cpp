// The JSON document's key cipher: the wire bytes against libcrypto's ECB of the zero-padded text, the
// way back, and what SetKeyCipher accepts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "TZeltoCrypto.h"
#include "TZeltoJSON.h"
#include "TestLogCapture.h"

namespace {

// Builds the string with an explicit length, so ciphertext bytes that happen to be zero are kept.
// A null FileData gives an empty string.
std::string Text(const TZeltoMemory& m) {
    return m.FileData != nullptr ? std::string(reinterpret_cast<const char*>(m.FileData), m.LenFileData) : "";
}

// ECB without padding of its own, over a text the caller has padded.
std::string OpenSSLEcb(const EVP_CIPHER* cipher, const std::string& key, const std::string& plain) {
    // The unique_ptr frees the context on every return path, including the early exits of the
    // ASSERTs that call this helper.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // The 32 spare bytes only leave room for EVP to write into. With padding off, Final adds
    // nothing here, so the resize below brings the output back to the input length.
    std::string out(plain.size() + 32, '\0');
    int len = 0;
    int tail = 0;
    // ECB takes no IV, hence the null fifth argument.
    EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    // Padding must be off. Otherwise an input that is already a block multiple would gain a whole
    // extra block (16 bytes of DES would become 24) and never match the wire bytes.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail);
    // len + tail is the byte count EVP actually wrote.
    out.resize(static_cast<size_t>(len + tail));
    return out;
}

}  // namespace

TEST(TZeltoJSONCipher, WireBytesAreEcbOfTheZeroPaddedTextAndLoadBack) {
    const std::string des = "K8v!x2Qp";
    const std::string aes = "0123456789abcdef";
    struct Case {
        const char* what;
        int algoritm;
        std::string key;
        const EVP_CIPHER* reference;
        std::string referenceKey;  // single DES is triple DES with one key three times
        std::string plain;
        // The plain text rounded up to the cipher's block. Twelve bytes under the 8-byte DES block
        // becomes 16. Sixteen bytes is already two blocks and gets no extra block. Seventeen bytes
        // under the 16-byte AES block becomes 32.
        size_t cipherLen;
    };
    const Case cases[] = {
        {"DES, 12 bytes padded to 16", TCA_DES, des, EVP_des_ede3_ecb(), des + des + des, R"({"a":"bcde"})",
         16},
        {"DES, exactly two blocks", TCA_DES, des, EVP_des_ede3_ecb(), des + des + des, R"({"a":"bcdefghi"})",
         16},
        {"AES, 17 bytes padded to 32", TCA_AES, aes, EVP_aes_128_ecb(), aes, R"({"n":1,"m":"xyz"})", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZeltoJSON doc;
        // Loading happens before any key is set, so the text is taken as plain JSON.
        ASSERT_EQ(doc.LoadFromMemory(c.plain.c_str()), 1);
        ASSERT_EQ(doc.SetKeyCipher(c.algoritm, c.key.data(), static_cast<int>(c.key.size())), 1);
        ASSERT_EQ(doc.EncodeJSON(), 1);
        // BuffJSONPlain keeps the text before ciphering, without the zero padding.
        EXPECT_EQ(Text(doc.BuffJSONPlain), c.plain);
        std::string padded = c.plain;
        // resize fills the tail with zero bytes, which is the padding the document is expected to
        // use.
        padded.resize(c.cipherLen, '\0');
        EXPECT_EQ(Text(doc.BuffJSON), OpenSSLEcb(c.reference, c.referenceKey, padded));
        // Checked on its own so that a length mismatch is reported even when the bytes differ.
        EXPECT_EQ(doc.BuffJSON.LenFileData, c.cipherLen);

        // A fresh reader must have the key before loading, because LoadFromMemory deciphers the
        // wire bytes with it.
        TZeltoJSON reader;
        reader.SetKeyCipher(c.algoritm, c.key.data(), static_cast<int>(c.key.size()));
        TZeltoMemory wire;
        wire.Add(&doc.BuffJSON);
        ASSERT_EQ(reader.LoadFromMemory(&wire), 1);
        // The zero padding is gone after loading, so the plain text comes back at its original
        // length.
        EXPECT_EQ(Text(reader.BuffJSONPlain), c.plain);
        // The reader's BuffJSON holds the ciphertext as it was received.
        EXPECT_EQ(Text(reader.BuffJSON), Text(doc.BuffJSON));
    }
}

TEST(TZeltoJSONCipher, BadCiphertextFailsAndLeavesTheBuffer) {
    const std::string key = "K8v!x2Qp";
    TZeltoJSON doc;
    doc.SetKeyCipher(TCA_DES, key.data(), 8);
    TZeltoMemory shortText;
    // Fifteen bytes is not a multiple of the 8-byte DES block, so the load fails.
    shortText.Add("0123456789abcde");
    EXPECT_EQ(doc.LoadFromMemory(&shortText), 0);
    // The failed load leaves the caller's buffer as it was.
    EXPECT_EQ(Text(shortText), "0123456789abcde");

    // Garbage under the right key does not parse; the right text under another key does not either.
    TZeltoJSON writer;
    // The writer uses a different key. Deciphering its output under doc's key gives bytes that do
    // not parse as JSON.
    writer.SetKeyCipher(TCA_DES, "another!", 8);
    writer.Add("a", 1);
    ASSERT_EQ(writer.EncodeJSON(), 1);
    TZeltoMemory wire;
    wire.Add(&writer.BuffJSON);
    EXPECT_EQ(doc.LoadFromMemory(&wire), 0);
    // After the failed load there is no value under "a".
    EXPECT_EQ(doc.GetValueJSON(0, "a"), nullptr);
}

TEST(TZeltoJSONCipher, SetKeyCipherAcceptsNoneAesAndDesOnly) {
    TestLogCapture log;
    TZeltoJSON doc;
    ASSERT_EQ(doc.SetKeyCipher(TCA_AES, "0123456789abcdef", 16), 1);
    // A known algorithm that is not a cipher is refused and logged with its number. The previous
    // algorithm and key stay in place, as the next two checks show.
    EXPECT_EQ(doc.SetKeyCipher(TCA_CRC32, "01234567", 8), 0);
    EXPECT_TRUE(log.Contains("SetCryptoAlgoritm=[21] invalid\n"));
    EXPECT_EQ(doc.CryptoAlgoritm, TCA_AES);
    EXPECT_EQ(Text(doc.KeyCipher), "0123456789abcdef");

    // No key, or TCA_None, switches ciphering off.
    EXPECT_EQ(doc.SetKeyCipher(TCA_DES, nullptr, 8), 1);
    // A null key turns ciphering off and empties the stored key, even though TCA_DES was asked
    // for.
    EXPECT_EQ(doc.CryptoAlgoritm, 0);
    EXPECT_EQ(doc.KeyCipher.LenFileData, 0u);
    doc.SetKeyCipher(TCA_DES, "01234567", 8);
    // A zero key length turns ciphering off in the same way.
    EXPECT_EQ(doc.SetKeyCipher(TCA_DES, "01234567", 0), 1);
    EXPECT_EQ(doc.CryptoAlgoritm, 0);
    doc.SetKeyCipher(TCA_DES, "01234567", 8);
    EXPECT_EQ(doc.SetKeyCipher(TCA_None, "01234567", 8), 1);
    EXPECT_EQ(doc.CryptoAlgoritm, 0);
    doc.Add("a", 1);
    ASSERT_EQ(doc.EncodeJSON(), 1);
    // With ciphering off, EncodeJSON writes the JSON text as it is.
    EXPECT_EQ(Text(doc.BuffJSON), R"({"a":1})");

    // A key the cipher refuses fails the encoding and leaves no text.
    doc.SetKeyCipher(TCA_AES, "short", 5);
    // SetKeyCipher's result is not checked here. The five-byte key only fails when AES is run
    // during encoding.
    EXPECT_EQ(doc.EncodeJSON(), 0);
    EXPECT_EQ(doc.BuffJSON.LenFileData, 0u);
    // A failed encoding clears both the ciphered and the plain buffer.
    EXPECT_EQ(doc.BuffJSONPlain.LenFileData, 0u);

    // The key survives Clear and loading.
    doc.SetKeyCipher(TCA_DES, "01234567", 8);
    // Neither Clear nor a later load resets the algorithm or the key.
    doc.Clear();
    doc.LoadFromMemory("x");
    EXPECT_EQ(doc.CryptoAlgoritm, TCA_DES);
    EXPECT_EQ(Text(doc.KeyCipher), "01234567");
}
