#include "TZeltoList.h"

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
        result = (FreeItems != 0 && Items == nullptr) ? 0 : 1;
        if (FreeItems != 0 && Items != nullptr) {
            for (uint32_t i = 0; i < Count; ++i) {
                if (Items[i] == nullptr)
                    continue;
                std::free(Items[i]);
                Items[i] = nullptr;
            }
        }
        std::free(Items);
        Items = nullptr;
        Count = 0;
    });
    return trace.Leave(result);
}

int TZeltoList::Add(void* Item) {
    ZELTO_FRAME(trace, "TZeltoList::Add");
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        if (Count == UINT32_MAX)
            return;
        // Exactly one more entry: lists stay short, and users index Items directly.
        void** grown =
            static_cast<void**>(std::realloc(Items, (static_cast<size_t>(Count) + 1) * sizeof(void*)));
        if (grown == nullptr)
            return;
        Items = grown;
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
        std::memmove(&Items[Index], &Items[Index + 1], (Count - Index - 1) * sizeof(void*));
        --Count;
        if (Count == 0) {
            std::free(Items);
            Items = nullptr;
        } else {
            // A shrink that fails leaves the larger array, which still holds every entry.
            void** shrunk =
                static_cast<void**>(std::realloc(Items, static_cast<size_t>(Count) * sizeof(void*)));
            if (shrunk != nullptr)
                Items = shrunk;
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
