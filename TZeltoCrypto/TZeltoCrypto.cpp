/*
 * Wraps hash, checksum, Base64 and AES or DES block operations behind one object that is
 * configured for a single algorithm at a time. Config, through ConfigCore and for the ciphers
 * ConfigCipher, records the algorithm, the direction in IsCipher, the SHA digest size and the
 * block size in LenMultiploData. Add appends input to DataInput, and Padding can zero-pad it to
 * whole blocks. Both Compute overloads go through ComputeCore, which checks length and ICV and
 * then dispatches by GetCryptoType to ComputeHash, ComputeEncode or ComputeBlocks; each of these
 * rebuilds DataResult. Clear runs from the constructor and destructor, resets the configuration
 * and both buffers, and wipes both key schedules.
 */
#include "TZeltoCrypto.h"

#include "TZeltoRotPadroes.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "TZeltoTrace.h"
#include "base64.h"
#include "crc16.h"
#include "crc32.h"
#include "crypto_bytes.h"
#include "md5.h"
#include "sha1.h"
#include "sha256.h"
#include "sha512.h"

namespace {

// Sizes the stack chain and output buffers in ComputeBlocks, which hold one block of whichever
// cipher is configured.
constexpr uint32_t kLargestBlock = ZELTO_AES_BLOCK_SIZE;

// Digest sizes in bytes accepted for TCA_SHA; ComputeSHA maps each of them to a SHA-1,
// SHA-256-family or SHA-512-family run.
bool IsValidShaSize(uint32_t size) {
    return size == 20 || size == 28 || size == 32 || size == 48 || size == 64;
}

// Zero for every non-cipher algorithm; Padding, ComputeCore and ComputeBlocks read a zero
// LenMultiploData as "no block cipher".
uint16_t BlockSizeOf(TCryptoAlgoritm algoritm) {
    switch (algoritm) {
        case TCA_AES:
            return ZELTO_AES_BLOCK_SIZE;
        case TCA_DES:
            return ZELTO_DES_BLOCK_SIZE;
        default:
            return 0;
    }
}

// True when p lies inside buffer's bytes or exactly one past its end; a buffer with null FileData
// contains nothing.
bool PointsInto(const void* p, const TZeltoMemory& buffer) {
    const auto addr = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(buffer.FileData);
    return buffer.FileData != nullptr && addr >= base && addr <= base + buffer.LenFileData;
}

// out may be the same array as a, as in the CBC decrypt step, because each byte is read before it
// is written.
void XorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t len) {
    for (uint32_t i = 0; i < len; i++)
        out[i] = a[i] ^ b[i];
}

// Runs one SHA variant over the input into digest; the failing step's name, or null on success.
template <typename Context, typename Init, typename Update, typename Final>
const char* RunSha(const uint8_t* input, uint32_t len, uint8_t* digest, Init init, Update update,
                   Final final) {
    Context context;
    const char* failed = nullptr;
    // Stops at the first step that reports failure, so Update and Final are skipped after a failed
    // Init.
    if (!init(&context)) {
        failed = "Init";
    } else if (!update(&context, input, len)) {
        failed = "Update";
    } else if (!final(&context, digest)) {
        failed = "Final";
    }
    explicit_bzero(&context, sizeof(context));
    return failed;
}

}  // namespace

// Clear brings every other field to the same empty state.
TZeltoCrypto::TZeltoCrypto() {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::TZeltoCrypto", "<%s>\n");
    CryptoAlgoritm = TCA_None;
    Clear();
    trace.Leave();
}

TZeltoCrypto::~TZeltoCrypto() {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::~TZeltoCrypto", "<%s>\n");
    Clear();
    trace.Leave();
}

// Zeroes both schedules whichever algorithm is active, so a switch from AES to DES leaves no old
// key behind.
void TZeltoCrypto::WipeKeys() {
    explicit_bzero(&aes, sizeof(aes));
    explicit_bzero(&des, sizeof(des));
}

int TZeltoCrypto::Clear() {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Clear", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        IsCipher = 0;
        CryptoAlgoritm = TCA_None;
        LenMultiploData = 0;
        CryptoAlgoritmSHA = 0;
        DataResult.Clear();
        DataInput.Clear();
        // Nothing computes without a new Config, so the schedules need not outlive the input.
        WipeKeys();
        result = 1;
    });
    return trace.Leave(result);
}

// For TCA_SHA, Value is the digest size; for every other algorithm it becomes SetIsCipher, for
// example the Base64 direction (non-zero encodes, zero decodes).
int TZeltoCrypto::Config(TCryptoAlgoritm SetCryptoAlgoritm, uint32_t Value) {
    if (SetCryptoAlgoritm == TCA_SHA)
        return ConfigCore(SetCryptoAlgoritm, nullptr, 0, 1, Value);
    return ConfigCore(SetCryptoAlgoritm, nullptr, 0, Value, 0);
}

int TZeltoCrypto::Config(TCryptoAlgoritm SetCryptoAlgoritm, const void* Key, uint8_t LenKey,
                         uint32_t SetIsCipher) {
    return ConfigCore(SetCryptoAlgoritm, Key, LenKey, SetIsCipher, 0);
}

int TZeltoCrypto::ConfigCore(TCryptoAlgoritm SetCryptoAlgoritm, const void* Key, uint8_t LenKey,
                             uint32_t SetIsCipher, uint32_t SetCryptoAlgoritmSHA) {
    // Only a branch that succeeds reaches the assignments after the switch; a rejected call leaves
    // CryptoAlgoritm, LenMultiploData and, for SHA, CryptoAlgoritmSHA as they were.
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Config",
                "<%s SetCryptoAlgoritm=[%d] LenKey=[%d] IsCipher=[%u] SetCryptoAlgoritmSHA=[%u]>\n",
                static_cast<int>(SetCryptoAlgoritm), LenKey, SetIsCipher, SetCryptoAlgoritmSHA);
    int result = 0;
    trace.Run([&] {
        switch (SetCryptoAlgoritm) {
            case TCA_MD5:
            case TCA_CRC16:
            case TCA_CRC32:
                break;
            case TCA_SHA:
                if (!IsValidShaSize(SetCryptoAlgoritmSHA)) {
                    ZELTO_LOG(trace, DBG_ERROR, "SetCryptoAlgoritmSHA=[%d] nao e valido\n",
                              static_cast<int>(SetCryptoAlgoritmSHA));
                    return;
                }
                CryptoAlgoritmSHA = SetCryptoAlgoritmSHA;
                break;
            case TCA_Base64:
                IsCipher = SetIsCipher;
                break;
            case TCA_AES:
            case TCA_DES:
                if (!ConfigCipher(trace, SetCryptoAlgoritm, Key, LenKey, SetIsCipher))
                    return;
                break;
            default:
                ZELTO_LOG(trace, DBG_ERROR, "CRYPTO: SetCryptoAlgoritm=[%d] nao suportado\n",
                          static_cast<int>(SetCryptoAlgoritm));
                return;
        }
        CryptoAlgoritm = SetCryptoAlgoritm;
        // Non-cipher algorithms get 0 here, so ComputeCore rejects any ICV passed with a non-zero
        // length for them.
        LenMultiploData = BlockSizeOf(SetCryptoAlgoritm);
        result = 1;
    });
    return trace.Leave(result);
}

// SetIsCipher is handed to the schedule init as its direction and is stored in IsCipher only after
// the init succeeds; ComputeBlocks later reads IsCipher to pick the encrypt or decrypt chaining.
int TZeltoCrypto::ConfigCipher(TZeltoTrace& trace, TCryptoAlgoritm SetCryptoAlgoritm, const void* Key,
                               uint8_t LenKey, uint32_t SetIsCipher) {
    if (SetCryptoAlgoritm == TCA_AES) {
        if (aes_Init(&aes, Key, LenKey, SetIsCipher) != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na aes_Init\n");
            return 0;
        }
    } else if (des_Init(&des, Key, LenKey, SetIsCipher) != 0) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha na des_Init\n");
        return 0;
    }
    IsCipher = SetIsCipher;
    return 1;
}

int TZeltoCrypto::Add(const void* Buff, int32_t LenBuff) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Add", "<%s Buff=[%p] LenBuff=[%d]>\n", Buff, LenBuff);
    int result = 0;
    trace.Run([&] {
        if (Buff == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido Buff=[%p] LenBuff=[%d]\n", Buff, LenBuff);
            return;
        }
        // A negative length marks Buff as NUL-terminated text and uses the char* overload; a zero
        // length goes to the sized overload.
        if (LenBuff < 0) {
            result = DataInput.Add(static_cast<const char*>(Buff));
        } else {
            result = DataInput.Add(Buff, static_cast<uint32_t>(LenBuff));
        }
    });
    return trace.Leave(result);
}

int TZeltoCrypto::Add(const TZeltoMemory* Buff) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Add", "<%s Buff=[%p]>\n",
                static_cast<const void*>(Buff));
    int result = 0;
    trace.Run([&] { result = DataInput.Add(Buff); });
    return trace.Leave(result);
}

// Pads InputTouse in place, or DataInput when InputTouse is null.
int TZeltoCrypto::Padding(TCryptoPadding CryptoPadding, TZeltoMemory* InputTouse) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Padding", "<%s CryptoPadding=[%d] InputTouse=[%p]>\n",
                static_cast<int>(CryptoPadding), static_cast<void*>(InputTouse));
    int result = 0;
    trace.Run([&] {
        TZeltoMemory& buffer = InputTouse != nullptr ? *InputTouse : DataInput;
        // An empty buffer is an error even for algorithms that would not pad.
        if (buffer.LenFileData == 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Nao foi inserido nenhum dado para Computing\n");
            return;
        }
        // MD5 and SHA accept input of any length, so they succeed without any padding.
        if (CryptoAlgoritm == TCA_MD5 || CryptoAlgoritm == TCA_SHA) {
            result = 1;
            return;
        }
        const uint32_t block = LenMultiploData;
        // Without a block cipher there is no block size to pad to.
        if ((CryptoPadding != TCP_None && CryptoPadding != TCP_ZeroPadding) || block == 0) {
            ZELTO_LOG(trace, DBG_ERROR,
                      "CryptoAlgoritm=[%s] CryptoPadding=[%s] nao suportado ou nao implementado\n",
                      GetAlgoritmName(CryptoAlgoritm), GetPaddingName(CryptoPadding));
            return;
        }
        const uint32_t rest = buffer.LenFileData % block;
        // Alloc is asked for block - rest bytes, for example 12 when 20 bytes meet a 16-byte
        // block. The length is checked again below, so TCP_None with a partial block still fails.
        if (CryptoPadding == TCP_ZeroPadding && rest != 0 && !buffer.Alloc(block - rest))
            return;
        if (buffer.LenFileData % block != 0) {
            ZELTO_LOG(
                trace, DBG_ERROR,
                "CryptoAlgoritm=[%s], CryptoPadding=[%s] Apos aplicar Paddin, dados nao possui quantidade "
                "multipla, LenFileData=[%d] LenMultiploData=[%d]\n",
                GetAlgoritmName(CryptoAlgoritm), GetPaddingName(CryptoPadding),
                static_cast<int>(buffer.LenFileData), static_cast<int>(block));
            return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

// Works on the accumulated DataInput, with the caller's mode and optional ICV.
int TZeltoCrypto::Compute(TCryptoMode CipherMode, const void* ICV, uint8_t LenICV) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Compute",
                "<%s CipherMode=[0x%X] ICV=[%p] LenICV=[%d]>\n", static_cast<unsigned>(CipherMode), ICV,
                LenICV);
    int result = 0;
    trace.Run([&] {
        result = ComputeCore(trace, DataInput.FileData, DataInput.LenFileData, CipherMode,
                             static_cast<const uint8_t*>(ICV), LenICV);
    });
    return trace.Leave(result);
}

int TZeltoCrypto::Compute(const void* InputTouse, uint32_t LenInputTouse, uint8_t** ResultTosave,
                          uint32_t* LenResultTosave) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::Compute", "<%s InputTouse=[%p] LenInputTouse=[%u]>\n",
                InputTouse, LenInputTouse);
    int result = 0;
    trace.Run([&] {
        // Passes mode 0 and no ICV; the result stays in DataResult even when no copy-out pointers
        // are given.
        result = ComputeCore(trace, static_cast<const uint8_t*>(InputTouse), LenInputTouse, 0, nullptr, 0);
        if (result == 0 || ResultTosave == nullptr || LenResultTosave == nullptr)
            return;
        // *ResultTosave must be null or a block from the malloc family. If realloc fails, the
        // caller's old block is left as it was and remains the caller's.
        void* copy = std::realloc(*ResultTosave, DataResult.LenFileData);
        if (copy == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao alocar ResultTosave\n");
            result = 0;
            return;
        }
        std::memcpy(copy, DataResult.FileData, DataResult.LenFileData);
        *ResultTosave = static_cast<uint8_t*>(copy);
        *LenResultTosave = DataResult.LenFileData;
    });
    return trace.Leave(result);
}

int TZeltoCrypto::ComputeCore(TZeltoTrace& trace, const uint8_t* input, uint32_t len, int mode,
                              const uint8_t* icv, uint8_t lenIcv) {
    const TCryptoType type = GetCryptoType(CryptoAlgoritm);
    // These rejections come before DataResult.Clear, so the previous result survives them; every
    // later failure leaves DataResult cleared or partly rebuilt.
    if (input == nullptr || type == TCT_None) {
        ZELTO_LOG(trace, DBG_ERROR,
                  "Parametro invalido, InputTouse=[%p] CryptoAlgoritm=[%d] CryptoType=[%d]\n",
                  static_cast<const void*>(input), static_cast<int>(CryptoAlgoritm), static_cast<int>(type));
        return 0;
    }
    // The result is cleared before it is written: input taken from it would be freed under the pass.
    TZeltoMemory aside;
    // Catches input fed back from this object's own result, such as a second pass over the
    // previous output.
    if (PointsInto(input, DataResult)) {
        if (!aside.Add(input, len))
            return 0;
        input = aside.FileData;
    }
    DataResult.Clear();
    if (len == 0) {
        ZELTO_LOG(trace, DBG_ERROR, "Nenhum dado foi adicionado para criptografia\n");
        return 0;
    }
    // Ciphers need whole blocks: 20 bytes with a 16-byte block are rejected here, so Padding must
    // run first.
    if ((CryptoAlgoritm == TCA_AES || CryptoAlgoritm == TCA_DES) &&
        (LenMultiploData == 0 || len % LenMultiploData != 0)) {
        ZELTO_LOG(trace, DBG_ERROR,
                  "CryptoAlgoritm=[%d]: Tamanho LenInputTouse=[%d] nao e multiplo de LenMultiploData=[%d]\n",
                  static_cast<int>(CryptoAlgoritm), static_cast<int>(len), LenMultiploData);
        return 0;
    }
    // An ICV must be exactly one block long.
    if (icv != nullptr && lenIcv != LenMultiploData) {
        ZELTO_LOG(trace, DBG_ERROR, "ICV=[%p] Tamanho LenICV=[%d] e invalido do LenMultiploData=[%d] \n",
                  static_cast<const void*>(icv), lenIcv, LenMultiploData);
        return 0;
    }
    switch (type) {
        case TCT_Hash:
            return ComputeHash(trace, input, len);
        case TCT_Encode:
            return ComputeEncode(trace, input, len);
        case TCT_Crypto:
            // TCA_RSA also has type TCT_Crypto; ComputeBlocks turns it away.
            return ComputeBlocks(trace, input, len, mode, icv);
        default:
            ZELTO_LOG(trace, DBG_ERROR,
                      "CryptoType=[%d] nao implementado ou nao suportado, CryptoAlgoritm=[%d]\n",
                      static_cast<int>(type), static_cast<int>(CryptoAlgoritm));
            return 0;
    }
}

int TZeltoCrypto::ComputeHash(TZeltoTrace& trace, const uint8_t* input, uint32_t len) {
    switch (CryptoAlgoritm) {
        // The MD5 calls report no status, so this branch fails only if the allocation fails.
        case TCA_MD5: {
            if (!DataResult.Alloc(ZELTO_MD5_DIGEST_SIZE))
                return 0;
            TMD5Context context;
            md5_Init(&context);
            md5_Update(&context, input, len);
            md5_Final(&context, DataResult.FileData);
            return 1;
        }
        case TCA_CRC16: {
            const uint16_t crc = crc16_Compute(input, len);
            // Stored high byte first: a CRC of 0x1234 becomes the bytes 12 34.
            const uint8_t bytes[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
            return DataResult.Add(bytes, sizeof(bytes));
        }
        case TCA_CRC32: {
            uint8_t bytes[4];
            // Stored big-endian, matching the CRC16 byte order.
            StoreBE32(bytes, crc32_Compute(input, len));
            return DataResult.Add(bytes, sizeof(bytes));
        }
        case TCA_SHA:
            return ComputeSHA(trace, input, len);
        default:
            ZELTO_LOG(trace, DBG_ERROR, "HASH: CryptoAlgoritm=[%d] nao suportado\n",
                      static_cast<int>(CryptoAlgoritm));
            return 0;
    }
}

int TZeltoCrypto::ComputeSHA(TZeltoTrace& trace, const uint8_t* input, uint32_t len) {
    const uint32_t size = CryptoAlgoritmSHA;
    // Checked again here because the size is read from the field and not from the Config call.
    if (!IsValidShaSize(size)) {
        ZELTO_LOG(trace, DBG_ERROR, "TCA_SHA: SetCryptoAlgoritmSHA=[%d] nao e valido\n",
                  static_cast<int>(size));
        return 0;
    }
    if (!DataResult.Alloc(size)) {
        if (size == ZELTO_SHA1_DIGEST_SIZE) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na DataResult.Alloc - ZELTO_SHA1_DIGEST_SIZE\n");
        } else {
            ZELTO_LOG(trace, DBG_ERROR, "Falha na DataResult.Alloc - SizeResult=[%d]\n",
                      static_cast<int>(size));
        }
        return 0;
    }
    const char* family = nullptr;
    const char* failed = nullptr;
    uint8_t* digest = DataResult.FileData;
    // 28 selects the truncated variant of the SHA-256 family and 48 that of the SHA-512 family.
    // The lambdas bind the flag so that RunSha can call init with the context alone.
    if (size == ZELTO_SHA1_DIGEST_SIZE) {
        family = "1";
        failed =
            RunSha<TSHA1Context>(input, len, digest, CZeltoSHA1_Init, CZeltoSHA1_Update, CZeltoSHA1_Final);
    } else if (size <= 32) {
        family = "256";
        const int is224 = size == 28;
        failed = RunSha<TSHA256Context>(
            input, len, digest, [is224](TSHA256Context* c) { return CZeltoSHA256_Init(c, is224); },
            CZeltoSHA256_Update, CZeltoSHA256_Final);
    } else {
        family = "512";
        const int is384 = size == 48;
        failed = RunSha<TSHA512Context>(
            input, len, digest, [is384](TSHA512Context* c) { return CZeltoSHA512_Init(c, is384); },
            CZeltoSHA512_Update, CZeltoSHA512_Final);
    }
    // family and failed together name the routine that failed, for example CZeltoSHA256_Update.
    if (failed != nullptr) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha na CZeltoSHA%s_%s\n", family, failed);
        return 0;
    }
    return 1;
}

// Runs in two passes: a call with a null output asks for the length, and a second call writes the
// data into a buffer of exactly that size.
int TZeltoCrypto::ComputeEncode(TZeltoTrace& trace, const uint8_t* input, uint32_t len) {
    if (CryptoAlgoritm != TCA_Base64) {
        ZELTO_LOG(trace, DBG_ERROR, "ENCODE: CryptoAlgoritm=[%d] nao suportado\n",
                  static_cast<int>(CryptoAlgoritm));
        return 0;
    }
    // When decoding, the input is read as Base64 text of len characters.
    const char* text = reinterpret_cast<const char*>(input);
    const uint32_t lenOutput =
        IsCipher ? base64_Encode(input, len, nullptr) : base64_Decode(text, len, nullptr);
    if (lenOutput == 0) {
        ZELTO_LOG(
            trace, DBG_ERROR,
            "Falha ao pegar tamanho para BASE64, LenBuffRespTmp=[%d] IsCipher=[%d] LenInputTouse=[%d]\n", 0,
            static_cast<int>(IsCipher), static_cast<int>(len));
        return 0;
    }
    if (!DataResult.Alloc(lenOutput))
        return 0;
    uint8_t* out = DataResult.FileData;
    const uint32_t written =
        IsCipher ? base64_Encode(input, len, reinterpret_cast<char*>(out)) : base64_Decode(text, len, out);
    // A second pass that writes a different count than the first pass reported counts as a
    // failure.
    if (written != lenOutput) {
        ZELTO_LOG(trace, DBG_ERROR, "Falha na BASE64, LenBuffRespTmp=[%d] IsCipher=[%d]\n",
                  static_cast<int>(written), static_cast<int>(IsCipher));
        return 0;
    }
    return 1;
}

// Works in place. The direction was fixed when the schedule was initialised, and a non-zero return
// means failure.
int TZeltoCrypto::TransformBlock(uint8_t* block) {
    if (CryptoAlgoritm == TCA_AES)
        return aes_Crypt(&aes, block, block);
    return des_Crypt(&des, block, block);
}

// With CBC, encryption computes E(plain XOR chain) and carries the output forward; decryption
// computes D(block) XOR chain and carries the ciphertext block. Without an ICV the chain starts at
// zero. In TCM_MAC every block overwrites offset 0, so 48 bytes of AES input leave only the last
// 16-byte block as the result.
int TZeltoCrypto::ComputeBlocks(TZeltoTrace& trace, const uint8_t* input, uint32_t len, int mode,
                                const uint8_t* icv) {
    if (CryptoAlgoritm != TCA_AES && CryptoAlgoritm != TCA_DES) {
        ZELTO_LOG(trace, DBG_ERROR, "CRYPTO: CryptoAlgoritm=[%d] nao suportado\n",
                  static_cast<int>(CryptoAlgoritm));
        return 0;
    }
    const uint32_t block = LenMultiploData;
    // Only CBC and the MAC chain; every other mode, whatever ICV it is given, takes each block alone.
    const bool chained = mode == TCM_CBC || mode == TCM_MAC;
    const bool mac = mode == TCM_MAC;
    uint8_t chain[kLargestBlock] = {};
    uint8_t out[kLargestBlock];
    if (chained && icv != nullptr)
        std::memcpy(chain, icv, block);
    // A MAC keeps a single block; every other mode gets output of the same length as the input.
    if (!DataResult.Alloc(mac ? block : len))
        return 0;
    uint32_t done = 0;
    for (; done < len; done += block) {
        const uint8_t* plain = input + done;
        if (chained && IsCipher) {
            XorBlock(out, plain, chain, block);
        } else {
            std::memcpy(out, plain, block);
        }
        if (TransformBlock(out) != 0)
            break;
        if (chained) {
            if (IsCipher) {
                std::memcpy(chain, out, block);
            } else {
                XorBlock(out, out, chain, block);
                // Reading plain after the transform relies on input never overlapping DataResult,
                // which ComputeCore ensures by copying such input aside.
                std::memcpy(chain, plain, block);
            }
        }
        std::memcpy(DataResult.FileData + (mac ? 0 : done), out, block);
    }
    // The last plaintext and chaining block are cleared from the stack whether the loop finished
    // or broke.
    explicit_bzero(out, sizeof(out));
    explicit_bzero(chain, sizeof(chain));
    if (done == len)
        return 1;
    // The blocks finished before the failing one stay; the failing one never reached the result.
    const uint32_t kept = mac ? (done > 0 ? block : 0) : done;
    // For example, a failure on the third block of a non-MAC run keeps 2 * block bytes; a MAC
    // keeps its block only if an earlier block finished.
    DataResult.DeleteBytes(kept, DataResult.LenFileData - kept);
    return 0;
}

// Returns an empty literal when there is no result; otherwise the string comes from
// ZTRP.CharToHexAscii, and this method does not manage its storage.
const char* TZeltoCrypto::GetResultHexAscii() {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::GetResultHexAscii", "<%s>\n");
    const char* result = "";
    trace.Run([&] {
        if (DataResult.LenFileData > 0)
            result = ZTRP.CharToHexAscii(DataResult.FileData, DataResult.LenFileData, 0, 0);
    });
    trace.Leave(DataResult.LenFileData > 0 ? 1 : 0);
    return result;
}

// Gives the output length unit of an algorithm without configuring anything: fixed digest sizes
// for the hashes, the block size for the ciphers, and the key length itself for RSA. *LenMultiple
// is left unchanged on failure.
int TZeltoCrypto::GetCryptoMultipleOutput(TCryptoAlgoritm SetCryptoAlgoritm, uint16_t LenKey,
                                          uint16_t* LenMultiple, uint32_t SetCryptoAlgoritmSHA) {
    ZELTO_TRACE(trace, DBG_HEAD_CRYPTO, "TZeltoCrypto::GetCryptoMultipleOutput",
                "<%s SetCryptoAlgoritm=[0x%X] LenKey=[%d] LenMultiple=[%p] SetCryptoAlgoritmSHA=[%u]>\n",
                static_cast<unsigned>(SetCryptoAlgoritm), LenKey, static_cast<void*>(LenMultiple),
                SetCryptoAlgoritmSHA);
    int result = 0;
    trace.Run([&] {
        if (SetCryptoAlgoritm == TCA_None || LenMultiple == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetCryptoAlgoritm=[0x%X] LenMultiple=[%p]\n",
                      static_cast<unsigned>(SetCryptoAlgoritm), static_cast<void*>(LenMultiple));
            return;
        }
        uint16_t multiple = 0;
        switch (SetCryptoAlgoritm) {
            case TCA_MD5:
                multiple = ZELTO_MD5_DIGEST_SIZE;
                break;
            case TCA_CRC16:
                multiple = 2;
                break;
            case TCA_CRC32:
                multiple = 4;
                break;
            case TCA_SHA:
                if (!IsValidShaSize(SetCryptoAlgoritmSHA)) {
                    ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetCryptoAlgoritmSHA=[0x%X]\n",
                              SetCryptoAlgoritmSHA);
                    return;
                }
                multiple = static_cast<uint16_t>(SetCryptoAlgoritmSHA);
                break;
            case TCA_AES:
            case TCA_DES:
                multiple = BlockSizeOf(SetCryptoAlgoritm);
                break;
            case TCA_RSA:
                // Only the RSA key lengths of 128, 256 and 512 are accepted.
                if (LenKey != 128 && LenKey != 256 && LenKey != 512) {
                    ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, LenKey=[%d]\n", LenKey);
                    return;
                }
                multiple = LenKey;
                break;
            default:
                ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetCryptoAlgoritm=[0x%X]\n",
                          static_cast<unsigned>(SetCryptoAlgoritm));
                return;
        }
        *LenMultiple = multiple;
        result = 1;
    });
    return trace.Leave(result);
}

// Unknown values, TCA_None included, are logged here, so ComputeCore on an unconfigured object
// logs twice.
TCryptoType TZeltoCrypto::GetCryptoType(TCryptoAlgoritm SetCryptoAlgoritm) {
    switch (SetCryptoAlgoritm) {
        case TCA_MD5:
        case TCA_CRC16:
        case TCA_CRC32:
        case TCA_SHA:
            return TCT_Hash;
        case TCA_Base64:
            return TCT_Encode;
        case TCA_AES:
        case TCA_DES:
        case TCA_RSA:
            return TCT_Crypto;
        default:
            showDEBUG(DBG_ERROR, __FILE__, "TZeltoCrypto::GetCryptoType", __LINE__,
                      "SetCryptoAlgoritm=[%d] e Invalido\n", static_cast<int>(SetCryptoAlgoritm));
            return TCT_None;
    }
}

// Names for log messages; any value not listed becomes "UNKNOW".
const char* TZeltoCrypto::GetAlgoritmName(TCryptoAlgoritm SetCryptoAlgoritm) {
    switch (SetCryptoAlgoritm) {
        case TCA_None:
            return "TCA_None";
        case TCA_MD5:
            return "TCA_MD5";
        case TCA_CRC16:
            return "TCA_CRC16";
        case TCA_CRC32:
            return "TCA_CRC32";
        case TCA_SHA:
            return "TCA_SHA";
        case TCA_Base64:
            return "TCA_Base64";
        case TCA_AES:
            return "TCA_AES";
        case TCA_DES:
            return "TCA_DES";
        case TCA_RSA:
            return "TCA_RSA";
        default:
            return "UNKNOW";
    }
}

// Same scheme for the padding kinds, used by Padding's error message.
const char* TZeltoCrypto::GetPaddingName(TCryptoPadding CryptoPadding) {
    switch (CryptoPadding) {
        case TCP_None:
            return "TCP_None";
        case TCP_ZeroPadding:
            return "TCP_ZeroPadding";
        default:
            return "UNKNOW";
    }
}
