// The process-wide random generator: the entropy block start-up builds, the generator seeded from
// it, and the lock every user of the generator takes. The generator reads the block again at each
// reseed, so the two live together until the process ends.
#pragma once

#include <cstdint>

#include "TCZeltoCrypto_RNG.h"
#include "TZeltoMutex.h"

class TZeltoAppRandom {
  public:
    static constexpr uint32_t LenEntropyInput = 64;
    // Where the build text starts in the block.
    static constexpr uint32_t BuildTextOffset = 16;

    // Under the lock: fills the block (tick count, calendar time, thread id and process id, each
    // 32-bit little-endian, then the build text from ZTRP's identity, the rest 0xFA) and instantiates
    // the generator from it. 1 when the generator is ready.
    int Seed();
    // Random bytes under the lock; 0 until a Seed has succeeded.
    int Random(void* BuffReturn, uint32_t LenBuffreturn, uint8_t RemoveZeros = 0);

    TZeltoMutex Mutex;
    uint8_t EntropyInput[LenEntropyInput] = {};
    CZeltoRNG Generator{};

  private:
    void FillEntropyInput();
};

// The one instance: made on first use and never destroyed, so that code running during the
// process's exit still finds it.
TZeltoAppRandom& ZeltoAppRandom();
