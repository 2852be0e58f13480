/*
 * Keeps a growable array of untyped pointers guarded by the list's own mutex. Add grows the array,
 * Delete shrinks it, and both go through SetCapacity, which changes Items and capacity together
 * only when realloc succeeds. Every public method runs its body under trace.Run and takes Mutex
 * for the whole step.
 */
#include "TZeltoList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TZeltoTrace.h"

TZeltoList::~TZeltoList() {
    Clear(0);
}

int TZeltoList::Clear(int FreeItems) {
    ZELTO_FRAME(trace, "TZeltoList::Clear");
    int result = 0;
    trace.Run([&] {
        // Taken although readers of Count and Items go without it: a Clear racing an Add on another
        // thread would otherwise free the array under the Add's realloc.
        TZeltoMutex::Guard guard(Mutex);
        // Returns 0 only when freeing was asked for and there was no array, but the reset below
        // still runs in that case.
        result = (FreeItems != 0 && Items == nullptr) ? 0 : 1;
        if (FreeItems != 0 && Items != nullptr) {
            // Each non-null item is freed and its slot nulled, so an item listed twice (as a null
            // slot the second time) is not freed again.
            for (uint32_t i = 0; i < Count; ++i) {
                if (Items[i] == nullptr)
                    continue;
                std::free(Items[i]);
                Items[i] = nullptr;
            }
        }
        // The array itself is always released, whether or not the items were.
        std::free(Items);
        Items = nullptr;
        Count = 0;
        capacity = 0;
    });
    return trace.Leave(result);
}

int TZeltoList::SetCapacity(uint32_t Entries) {
    void** block = static_cast<void**>(std::realloc(Items, static_cast<size_t>(Entries) * sizeof(void*)));
    if (block == nullptr)
        return 0;
    Items = block;
    capacity = Entries;
    return 1;
}

int TZeltoList::Add(void* Item) {
    ZELTO_FRAME(trace, "TZeltoList::Add");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        // A full 32-bit count cannot grow further, and the next index would not fit in Count.
        if (Count == UINT32_MAX)
            return;
        if (Count == capacity) {
            // Capacities run 0, 4, 8, 16, 32 and so on. The 64-bit product keeps the doubling of a
            // capacity above 2^31 from wrapping before it is capped at UINT32_MAX.
            const uint64_t grown = std::max<uint64_t>(uint64_t{capacity} * 2, 4);
            if (!SetCapacity(static_cast<uint32_t>(std::min<uint64_t>(grown, UINT32_MAX))))
                return;
        }
        Items[Count] = Item;
        ++Count;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoList::IndexOf(void* Item) {
    ZELTO_FRAME(trace, "TZeltoList::IndexOf");
    int result = -1;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        // A null item is never looked up, so -1 comes back even when a null slot exists.
        if (Item == nullptr || Items == nullptr)
            return;
        for (uint32_t i = 0; i < Count; ++i) {
            if (Items[i] == Item) {
                result = static_cast<int>(i);
                return;
            }
        }
    });
    return trace.Leave(result);
}

int TZeltoList::Delete(uint32_t Index) {
    ZELTO_FRAME(trace, "TZeltoList::Delete");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        if (Items == nullptr || Index >= Count)
            return;
        // Shifts the entries after Index down by one. With Count 5 and Index 4, nothing moves,
        // because zero bytes are copied.
        std::memmove(&Items[Index], &Items[Index + 1], (Count - Index - 1) * sizeof(void*));
        --Count;
        if (Count == 0) {
            std::free(Items);
            Items = nullptr;
            capacity = 0;
        } else if (Count < capacity / 4) {
            // Half full after shrinking, so that alternating adds and deletes do not thrash. A shrink
            // that fails leaves the larger array, which still holds every entry.
            SetCapacity(capacity / 2);
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoList::Delete(void* Item) {
    ZELTO_FRAME(trace, "TZeltoList::Delete");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        const int index = IndexOf(Item);
        if (index < 0)
            return;
        result = Delete(static_cast<uint32_t>(index));
    });
    return trace.Leave(result);
}

void* TZeltoList::GetItem(uint32_t Index) {
    ZELTO_FRAME(trace, "TZeltoList::GetItem");
    void* result = nullptr;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        if (Items == nullptr || Index >= Count)
            return;
        result = Items[Index];
    });
    return result;
}
