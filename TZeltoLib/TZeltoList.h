// Ordered list of untyped pointers. The list never owns what its items point at.
#pragma once

#include <cstdint>

#include "TZeltoMutex.h"

class TZeltoList {
  public:
    TZeltoList() = default;
    ~TZeltoList();
    TZeltoList(const TZeltoList&) = delete;
    TZeltoList& operator=(const TZeltoList&) = delete;

    // FreeItems releases each non-null item with free(): only for items from malloc.
    int Clear(int FreeItems = 0);
    int Add(void* Item);
    int IndexOf(void* Item);
    int Delete(uint32_t Index);
    // Lets Delete(0) and other int indexes pick the index form; a negative index is no index.
    int Delete(int Index) { return Index < 0 ? 0 : Delete(static_cast<uint32_t>(Index)); }
    int Delete(void* Item);
    void* GetItem(uint32_t Index);

    void** Items = nullptr;
    TZeltoMutex Mutex;
    uint32_t Count = 0;

  private:
    int SetCapacity(uint32_t Entries);

    // Entries allocated behind Items (at least Count). Growth is geometric, so that a long list
    // (the members of a large JSON object) is built in linear time.
    uint32_t capacity = 0;
};
