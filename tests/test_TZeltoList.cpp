// The pointer list: order, growing and shrinking of the array, the free flag and the lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "TZeltoList.h"

namespace {

// Copies Items[0..Count) into a vector, so the whole content and order can be compared in one
// EXPECT_EQ.
std::vector<void*> Entries(const TZeltoList& list) {
    std::vector<void*> entries;
    for (uint32_t i = 0; i < list.Count; ++i)
        entries.push_back(list.Items[i]);
    return entries;
}

}  // namespace

TEST(TZeltoList, NewListIsEmptyAndRefusesLookups) {
    TZeltoList list;
    int a = 0;
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(list.Items, nullptr);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.IndexOf(&a), -1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    EXPECT_EQ(list.Delete(0), 0);
    EXPECT_EQ(list.Delete(&a), 0);
}

// Add accepts duplicates and Delete by pointer removes only the first match. {a, b, a} becomes {b,
// a}, so IndexOf(&a) moves from 0 to 1.
TEST(TZeltoList, AddKeepsOrderAndDeleteByPointerRemovesFirstOccurrence) {
    TZeltoList list;
    int a = 0, b = 0;
    ASSERT_EQ(list.Add(&a), 1);
    ASSERT_EQ(list.Add(&b), 1);
    ASSERT_EQ(list.Add(&a), 1);
    EXPECT_EQ(Entries(list), (std::vector<void*>{&a, &b, &a}));
    EXPECT_EQ(list.IndexOf(&a), 0);
    EXPECT_EQ(list.IndexOf(&b), 1);

    EXPECT_EQ(list.Delete(&a), 1);
    EXPECT_EQ(Entries(list), (std::vector<void*>{&b, &a}));
    EXPECT_EQ(list.IndexOf(&a), 1);
}

TEST(TZeltoList, DeleteByIndexClosesTheGap) {
    int a = 0, b = 0, c = 0;
    struct Case {
        uint32_t index;
        std::vector<void*> left;
    };
    // Deleting the first, middle or last of three entries shifts the later entries down; each case
    // builds its own list.
    const Case cases[] = {{0, {&b, &c}}, {1, {&a, &c}}, {2, {&a, &b}}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.index);
        TZeltoList list;
        list.Add(&a);
        list.Add(&b);
        list.Add(&c);
        EXPECT_EQ(list.Delete(test.index), 1);
        EXPECT_EQ(Entries(list), test.left);
    }
}

TEST(TZeltoList, OutOfRangeIndexChangesNothing) {
    TZeltoList list;
    int a = 0, b = 0;
    list.Add(&a);
    list.Add(&b);
    // The index is unsigned, so UINT32_MAX (-1 if read as a signed 32-bit value) and 0x7FFFFFFF
    // must both count as past Count, just like 2 and 3.
    for (uint32_t index : {2u, 3u, 0x7FFFFFFFu, UINT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list.GetItem(index), nullptr);
        EXPECT_EQ(list.Delete(index), 0);
        EXPECT_EQ(Entries(list), (std::vector<void*>{&a, &b}));
    }
    EXPECT_EQ(list.GetItem(1), &b);
}

// Removing the last entry releases the array and leaves Items null, the same state as a new list.
TEST(TZeltoList, DeletingTheOnlyItemFreesTheArray) {
    TZeltoList list;
    int a = 0;
    list.Add(&a);
    ASSERT_NE(list.Items, nullptr);
    EXPECT_EQ(list.Delete(0), 1);
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(list.Items, nullptr);
}

// A null entry is stored and counted, but lookups by null never match it, so &a still sits at
// index 1.
TEST(TZeltoList, NullEntriesAreStoredButNotFound) {
    TZeltoList list;
    int a = 0;
    EXPECT_EQ(list.Add(nullptr), 1);
    EXPECT_EQ(list.Add(&a), 1);
    EXPECT_EQ(list.Count, 2u);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    EXPECT_EQ(list.Delete(static_cast<void*>(nullptr)), 0);
    EXPECT_EQ(list.IndexOf(&a), 1);
}

// Clear with no argument releases only the array; the objects must still hold 10, 11 and 12
// afterwards.
TEST(TZeltoList, ClearWithoutFreeLeavesObjectsAlive) {
    int* objects[3];
    TZeltoList list;
    for (int i = 0; i < 3; ++i) {
        objects[i] = new int(10 + i);
        list.Add(objects[i]);
    }
    EXPECT_EQ(list.Clear(), 1);
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(list.Items, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*objects[i], 10 + i);  // a use after free here is what the sanitizer build catches
        delete objects[i];
    }
}

// With 1, Clear frees every stored item, and the null entry between the two blocks must not stop
// the second from being freed.
TEST(TZeltoList, ClearWithFreeReleasesMallocItems) {
    TZeltoList list;
    list.Add(std::malloc(16));
    list.Add(nullptr);
    list.Add(std::malloc(32));
    // The sanitizer build reports a leak if an item survives.
    EXPECT_EQ(list.Clear(1), 1);
    EXPECT_EQ(list.Count, 0u);
    EXPECT_EQ(list.Items, nullptr);
}

// On a list with no array, Clear reports 1 without freeing but 0 with freeing; Count stays 0
// either way.
TEST(TZeltoList, ClearResultOnListWithoutArray) {
    TZeltoList list;
    EXPECT_EQ(list.Clear(0), 1);
    EXPECT_EQ(list.Clear(1), 0);
    EXPECT_EQ(list.Count, 0u);
}

TEST(TZeltoList, ConcurrentAddsAreAllKept) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    TZeltoList list;
    // The slots are sized before any thread starts, so their addresses stay fixed while the
    // threads store them.
    std::vector<int> slots(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                list.Add(&slots[t * kPerThread + i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads × 500 adds gives exactly 2000 entries; a lost update under the lock would show up
    // as a smaller Count or a missing slot.
    ASSERT_EQ(list.Count, static_cast<uint32_t>(kThreads * kPerThread));
    for (int& slot : slots)
        EXPECT_GE(list.IndexOf(&slot), 0);
}

TEST(TZeltoList, LockedOperationsNestUnderTheListLock) {
    TZeltoList list;
    int a = 0;
    // The list's own lock is held while Add and Delete take it again from the same thread, so they
    // must nest rather than block.
    ASSERT_EQ(list.Mutex.Lock(0), 1);
    EXPECT_EQ(list.Add(&a), 1);
    EXPECT_EQ(list.Delete(&a), 1);
    list.Mutex.Unlock();
}

// 100000 adds, then deletions from the front until three remain: objects 99997 to 99999. The 1000
// further adds fill indexes 3 to 1002, so index 1002 holds objects[999] and objects[0] sits at 3.
TEST(TZeltoList, LongListsGrowAndShrinkKeepingEveryEntry) {
    std::vector<int> objects(100000);
    TZeltoList list;
    for (int& o : objects)
        ASSERT_EQ(list.Add(&o), 1);
    ASSERT_EQ(list.Count, objects.size());
    // Down to a few entries from the front, then up again: the array follows both ways.
    while (list.Count > 3)
        ASSERT_EQ(list.Delete(0), 1);
    EXPECT_EQ(Entries(list), (std::vector<void*>{&objects[99997], &objects[99998], &objects[99999]}));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(list.Add(&objects[i]), 1);
    EXPECT_EQ(list.GetItem(1002), &objects[999]);
    EXPECT_EQ(list.IndexOf(&objects[0]), 3);
}
