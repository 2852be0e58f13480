/*
 * Builds the 64-byte entropy block and drives the one shared generator. Seed and Random both take
 * the same mutex, so filling the block, seeding and drawing bytes never overlap on the generator.
 */
#include "TZeltoAppRandom.h"

#include <cstring>
#include <ctime>

#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "crypto_bytes.h"

TZeltoAppRandom& ZeltoAppRandom() {
    static TZeltoAppRandom& instance = *new TZeltoAppRandom;
    return instance;
}

void TZeltoAppRandom::FillEntropyInput() {
    TZeltoRotPadroes& rp = ZTRP;
    std::memset(EntropyInput, 0xFA, sizeof(EntropyInput));
    StoreLE32(EntropyInput, static_cast<uint32_t>(TZeltoStopwatch::GetTickCount()));
    StoreLE32(EntropyInput + 4, static_cast<uint32_t>(std::time(nullptr)));
    StoreLE32(EntropyInput + 8, rp.CurrentThreadID());
    StoreLE32(EntropyInput + 12, rp.CurrentProcessID());
    // Version, binary extension, module name and product code run together, cut at the block's end.
    uint32_t at = BuildTextOffset;
    for (const char* part :
         {rp.myAPP_ProductVersion, rp.myAPP_BuildBinaryExt, rp.myAPP_ModuleName, rp.myAPP_ProductCode}) {
        // A null part counts as length 0 and adds nothing.
        const size_t len = part != nullptr ? std::strlen(part) : 0;
        // A part takes at most the room left. For example, at 60 with a 10-character part, 4 bytes
        // are copied and at reaches 64, so every later part copies 0.
        const uint32_t count = len < LenEntropyInput - at ? static_cast<uint32_t>(len) : LenEntropyInput - at;
        if (count != 0)
            std::memcpy(EntropyInput + at, part, count);
        at += count;
    }
}

int TZeltoAppRandom::Seed() {
    TZeltoMutex::Guard guard(Mutex);
    FillEntropyInput();
    return CZeltoRNG_Init(&Generator, EntropyInput, LenEntropyInput, nullptr, nullptr);
}

int TZeltoAppRandom::Random(void* BuffReturn, uint32_t LenBuffreturn, uint8_t RemoveZeros) {
    TZeltoMutex::Guard guard(Mutex);
    return CZeltoRNG_Random(&Generator, BuffReturn, LenBuffreturn, RemoveZeros);
}
