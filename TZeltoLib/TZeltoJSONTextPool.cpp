/*
 * Keep stores each distinct byte range once and returns that stored copy; null Data counts as
 * empty.
 */
#include "TZeltoJSONTextPool.h"

const char* TZeltoJSONTextPool::Keep(const uint8_t* Data, uint32_t Len) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Data != nullptr ? Len : 0);
    auto found = texts.find(text);
    if (found == texts.end())
        found = texts.emplace(text).first;
    return found->c_str();
}
