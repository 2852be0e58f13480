#include "TZeltoJSONTextPool.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Pool {
    std::mutex lock;
    // Nodes of an unordered set never move, so the texts stay where they are as the set grows.
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

const char* TZeltoJSONTextPool::Keep(const uint8_t* Data, uint32_t Len) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Data != nullptr ? Len : 0);
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    auto found = pool.texts.find(text);
    if (found == pool.texts.end())
        found = pool.texts.emplace(text).first;
    return found->c_str();
}

uint64_t TZeltoJSONTextPool::Count() {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> guard(pool.lock);
    return pool.texts.size();
}
