// Where the value texts that a JSON document hands to its callers live.
//
// Callers keep a value text while the document that gave it is cleared, reloaded or has the member
// overwritten (a text read from an answer is used after the next answer was loaded into the same
// document), and a plain text pointer cannot say when its reader is done. So a handed-out text is a
// copy held by the document until the document itself goes, each distinct text once: a document
// read again and again holds nothing more, and nothing read outlives the document that read it
// (a device's secrets are not kept once its session's documents are gone).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

class TZeltoJSONTextPool {
  public:
    // The held copy of the Len bytes (followed by a zero byte); valid as long as this pool.
    const char* Keep(const uint8_t* Data, uint32_t Len);
    // How many distinct texts are held.
    uint64_t Count() const { return texts.size(); }

  private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view Text) const { return std::hash<std::string_view>{}(Text); }
    };
    // Nodes of an unordered set never move, so the texts stay where they are as the set grows.
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};
