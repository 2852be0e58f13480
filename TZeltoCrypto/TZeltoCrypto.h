// The library's single entry point to cryptography: a digest, a Base64 coding or a block-cipher
// pass (ECB, CBC, CBC-MAC) over bytes accumulated in the instance.
//
//     TZeltoCrypto crypto;
//     crypto.Config(TCA_DES, key, 16, 1);
//     crypto.Add(text, -1);
//     crypto.Padding(TCP_ZeroPadding);
//     crypto.Compute(TCM_CBC, icv, 8);   // result in crypto.DataResult
#pragma once

#include <cstdint>

#include "TZeltoMemory.h"
#include "aes.h"
#include "des.h"

class TZeltoTrace;

enum TCryptoAlgoritm : int32_t {
    TCA_None = 0x00,
    TCA_MD5 = 0x15,
    TCA_CRC16 = 0x20,
    TCA_CRC32 = 0x21,
    TCA_SHA = 0x30,
    TCA_Base64 = 0x40,
    TCA_AES = 0x50,
    TCA_DES = 0x60,
    TCA_RSA = 0x70,  // reserved: no implementation, refused by Config
};

enum TCryptoType : int32_t {
    TCT_None = 0,
    TCT_Hash = 1,
    TCT_Encode = 2,
    TCT_Crypto = 3,
};

enum TCryptoMode : int32_t {
    TCM_ECB = 0x8001,
    TCM_CBC = 0x8002,
    TCM_MAC = 0x8004,  // CBC keeping only the last block
};

enum TCryptoPadding : int32_t {
    TCP_None = 0,
    TCP_ZeroPadding = 1,
};

class TZeltoCrypto {
  public:
    TZeltoCrypto();
    ~TZeltoCrypto();
    TZeltoCrypto(const TZeltoCrypto&) = delete;
    TZeltoCrypto& operator=(const TZeltoCrypto&) = delete;

    // Unconfigured and empty; the input and the key schedules are wiped.
    int Clear();

    // Without a key. For TCA_SHA the value is the digest size (20, 28, 32, 48 or 64 bytes), for
    // TCA_Base64 the direction (1 encode, 0 decode); the other algorithms ignore it.
    int Config(TCryptoAlgoritm SetCryptoAlgoritm, uint32_t Value);
    // With a key, for TCA_AES and TCA_DES; IsCipher 1 encrypts, 0 decrypts.
    int Config(TCryptoAlgoritm SetCryptoAlgoritm, const void* Key, uint8_t LenKey, uint32_t IsCipher);

    // A negative LenBuff takes Buff as a zero-terminated text.
    int Add(const void* Buff, int32_t LenBuff);
    int Add(const TZeltoMemory* Buff);

    // Pads InputTouse (DataInput when null) to the configured cipher's block size.
    int Padding(TCryptoPadding CryptoPadding, TZeltoMemory* InputTouse = nullptr);

    // Over DataInput; ICV is the initial chaining value of CBC and MAC.
    int Compute(TCryptoMode CipherMode, const void* ICV = nullptr, uint8_t LenICV = 0);
    // Over the given bytes, each block alone. When both out-pointers are given the caller also
    // receives a malloc'd copy of the result (reallocated when *ResultTosave is not null).
    int Compute(const void* InputTouse, uint32_t LenInputTouse, uint8_t** ResultTosave = nullptr,
                uint32_t* LenResultTosave = nullptr);

    // DataResult as upper-case hexadecimal, short-lived storage.
    const char* GetResultHexAscii();

    static int GetCryptoMultipleOutput(TCryptoAlgoritm SetCryptoAlgoritm, uint16_t LenKey,
                                       uint16_t* LenMultiple, uint32_t SetCryptoAlgoritmSHA);
    static TCryptoType GetCryptoType(TCryptoAlgoritm SetCryptoAlgoritm);
    static const char* GetAlgoritmName(TCryptoAlgoritm SetCryptoAlgoritm);
    static const char* GetPaddingName(TCryptoPadding CryptoPadding);

  private:
    TAESContext aes{};
    TDESContext des{};

  public:
    TZeltoMemory DataResult;
    TZeltoMemory DataInput;
    uint32_t IsCipher = 0;
    uint16_t LenMultiploData = 0;
    TCryptoAlgoritm CryptoAlgoritm = TCA_None;
    uint32_t CryptoAlgoritmSHA = 0;

  private:
    int ConfigCore(TCryptoAlgoritm SetCryptoAlgoritm, const void* Key, uint8_t LenKey, uint32_t SetIsCipher,
                   uint32_t SetCryptoAlgoritmSHA);
    int ConfigCipher(TZeltoTrace& trace, TCryptoAlgoritm SetCryptoAlgoritm, const void* Key, uint8_t LenKey,
                     uint32_t SetIsCipher);
    int ComputeCore(TZeltoTrace& trace, const uint8_t* input, uint32_t len, int mode, const uint8_t* icv,
                    uint8_t lenIcv);
    int ComputeHash(TZeltoTrace& trace, const uint8_t* input, uint32_t len);
    int ComputeSHA(TZeltoTrace& trace, const uint8_t* input, uint32_t len);
    int ComputeEncode(TZeltoTrace& trace, const uint8_t* input, uint32_t len);
    int ComputeBlocks(TZeltoTrace& trace, const uint8_t* input, uint32_t len, int mode, const uint8_t* icv);
    int TransformBlock(uint8_t* block);
    void WipeKeys();
};
