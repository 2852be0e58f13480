// The seeding stage of start-up: the entropy block's layout for both programs, the process-wide
// generator seeded from it, and random bytes taken from several threads under its lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "CryptoTestHex.h"
#include "TZeltoAppRandom.h"
#include "TZeltoLibApp.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TestTempDir.h"

namespace {

uint32_t WordAt(const uint8_t* block, size_t offset) {
    return uint32_t{block[offset]} | (uint32_t{block[offset + 1]} << 8) |
           (uint32_t{block[offset + 2]} << 16) | (uint32_t{block[offset + 3]} << 24);
}

// Whether Value lies between Low and High on a counter that may wrap at 32 bits.
bool Between(uint32_t low, uint32_t value, uint32_t high) {
    return value - low <= high - low;
}

}  // namespace

TEST(TZeltoAppRandom, StartUpSeedsFromTheBlockOfEachProgram) {
    TestTempDir home;
    setenv("ZELTO_HOME", home.path.c_str(), 1);
    struct Case {
        TZeltoAppIdentity identity;
        // No binary extension on Linux, so the text is four bytes shorter than the Windows ".EXE" one.
        std::string buildText;
    };
    const Case cases[] = {
        {{"Kavix-Captura", "Kavix - Captura", nullptr}, "1.0.1Kavix-CapturaXB207"},
        {{"Kavix-ServerFabrica", "Kavix - Servidor Produção", nullptr}, "1.0.1Kavix-ServerFabricaXB207"},
    };
    TZeltoAppRandom& random = ZeltoAppRandom();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.ModuleName);
        const auto tickBefore = static_cast<uint32_t>(TZeltoStopwatch::GetTickCount());
        const auto timeBefore = static_cast<uint32_t>(std::time(nullptr));
        TZeltoAPP_StartBase(nullptr, 1, c.identity);
        const auto tickAfter = static_cast<uint32_t>(TZeltoStopwatch::GetTickCount());
        const auto timeAfter = static_cast<uint32_t>(std::time(nullptr));

        const uint8_t* block = random.EntropyInput;
        EXPECT_TRUE(Between(tickBefore, WordAt(block, 0), tickAfter));
        EXPECT_TRUE(Between(timeBefore, WordAt(block, 4), timeAfter));
        EXPECT_EQ(WordAt(block, 8), ZTRP.CurrentThreadID());
        EXPECT_EQ(WordAt(block, 12), static_cast<uint32_t>(getpid()));
        Bytes rest = FromText(c.buildText);
        rest.resize(64 - 16, 0xFA);
        EXPECT_EQ(ToHex(block + 16, 48), ToHex(rest));

        EXPECT_EQ(random.Generator.Ready, 1);
        EXPECT_EQ(random.Generator.EntropyInput, block) << "the generator re-reads the block itself";
        EXPECT_EQ(random.Generator.LenEntropyInput, 64);
        // The generator's bytes are those of any generator seeded from the same block.
        const Bytes copy(block, block + 64);
        CZeltoRNG twin;
        ASSERT_EQ(CZeltoRNG_Init(&twin, copy.data(), 64, nullptr, nullptr), 1);
        Bytes expected(100);
        Bytes got(100);
        ASSERT_EQ(CZeltoRNG_Random(&twin, expected.data(), 100, 1), 1);
        ASSERT_EQ(random.Random(got.data(), 100, 1), 1);
        EXPECT_EQ(got, expected);
        TZeltoAPP_Destroy();
    }
}

TEST(TZeltoAppRandom, ThreadsTakeBytesInTurn) {
    TZeltoAppRandom random;
    std::memset(random.EntropyInput, 0x42, sizeof(random.EntropyInput));
    ASSERT_EQ(CZeltoRNG_Init(&random.Generator, random.EntropyInput, 64, nullptr, nullptr), 1);
    CZeltoRNG twin;
    ASSERT_EQ(CZeltoRNG_Init(&twin, random.EntropyInput, 64, nullptr, nullptr), 1);

    // Every request is the same size, so whatever order the lock gives the threads, together they
    // take exactly the twin's first requests.
    constexpr int kThreads = 4;
    constexpr int kRequests = 3000;
    constexpr uint32_t kLen = 24;
    std::vector<std::vector<Bytes>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; i++) {
                Bytes bytes(kLen);
                if (random.Random(bytes.data(), kLen) == 1)
                    taken[t].push_back(bytes);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<Bytes> all;
    for (const auto& some : taken)
        all.insert(all.end(), some.begin(), some.end());
    std::vector<Bytes> expected;
    for (int i = 0; i < kThreads * kRequests; i++) {
        Bytes bytes(kLen);
        ASSERT_EQ(CZeltoRNG_Random(&twin, bytes.data(), kLen, 0), 1);
        expected.push_back(bytes);
    }
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}
