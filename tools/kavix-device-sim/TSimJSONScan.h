// The simulator's own reading of the JSON it exchanges, kept apart from the server's code so that
// a fault there cannot hide on both sides: every value that is not an object or an array (a leaf),
// with the member names above it, as its bytes stand in the text (a text's bytes between its quotes,
// escapes and all). A backslash in a text escapes the byte after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TSimLeaf {
    // The name of the member holding the leaf's object ("" at the top), and the leaf's own name.
    std::string Part;
    std::string Key;
    // Between the quotes for a text, as written otherwise.
    std::string Value;
    bool Text = false;
    // Where the value stands in the text, quotes included.
    size_t Begin = 0;
    size_t End = 0;
};

class TSimJSONScan {
  public:
    // The leaves of the object or array Json holds; false when it is not well formed.
    static bool Leaves(std::string_view Json, std::vector<TSimLeaf>& Out);
    // The leaf Part.Key, or null.
    static const TSimLeaf* Find(const std::vector<TSimLeaf>& Leaves, const std::string& Part,
                                const std::string& Key);
    // One JSON value (a text, a number, true, false or null) and nothing else.
    static bool IsValue(std::string_view Token);

  private:
    static bool Value(std::string_view Json, size_t& At, const std::string& Part, const std::string& Key,
                      std::vector<TSimLeaf>& Out, int Depth);
};
