/*
 * Scans JSON text into a flat list of leaves without decoding escapes. Leaves requires an object
 * or array at the top. Value then walks it recursively, adding one TSimLeaf per scalar with the
 * raw bytes, their offsets, the name of the member holding the scalar and the name of the member
 * holding that object. Find looks a leaf up by those two names, and IsValue reuses the scan to
 * check a lone scalar.
 */
#include "TSimJSONScan.h"

namespace {

// Nesting deeper than this fails the scan instead of recursing further.
constexpr int kMaxDepth = 32;

void Blanks(std::string_view Json, size_t& At) {
    while (At < Json.size() && (Json[At] == ' ' || Json[At] == '\t' || Json[At] == '\r' || Json[At] == '\n'))
        ++At;
}

// The offset of the closing quote of the text whose bytes start at At, or npos.
size_t Closing(std::string_view Json, size_t At) {
    for (; At < Json.size(); ++At) {
        // A backslash skips the byte after it, so an escaped quote does not end the text.
        if (Json[At] == '\\')
            ++At;
        else if (Json[At] == '"')
            return At;
    }
    return std::string_view::npos;
}

}  // namespace

bool TSimJSONScan::Value(std::string_view Json, size_t& At, const std::string& Part, const std::string& Key,
                         std::vector<TSimLeaf>& Out, int Depth) {
    Blanks(Json, At);
    if (At >= Json.size() || Depth > kMaxDepth)
        return false;
    const char first = Json[At];
    if (first == '{' || first == '[') {
        const bool object = first == '{';
        ++At;
        Blanks(Json, At);
        // An empty object or array adds no leaf and consumes its closing bracket.
        if (At < Json.size() && Json[At] == (object ? '}' : ']'))
            return ++At, true;
        for (;;) {
            std::string name = Key;
            if (object) {
                Blanks(Json, At);
                if (At >= Json.size() || Json[At] != '"')
                    return false;
                const size_t close = Closing(Json, At + 1);
                if (close == std::string_view::npos)
                    return false;
                // The member name is kept raw, escapes included.
                name = std::string(Json.substr(At + 1, close - At - 1));
                At = close + 1;
                Blanks(Json, At);
                if (At >= Json.size() || Json[At] != ':')
                    return false;
                ++At;
            }
            // The leaves of an object name it by the member holding it; an array passes its name on.
            if (!Value(Json, At, object ? Key : Part, name, Out, Depth + 1))
                return false;
            Blanks(Json, At);
            if (At >= Json.size())
                return false;
            if (Json[At] == (object ? '}' : ']'))
                return ++At, true;
            if (Json[At] != ',')
                return false;
            ++At;
        }
    }
    // Example: {"a":{"b":1}} gives Part "a", Key "b", Value "1"; a member of the top object has an
    // empty Part. Begin is the offset of the opening quote or first byte.
    TSimLeaf leaf{Part, Key, "", first == '"', At, At};
    if (leaf.Text) {
        const size_t close = Closing(Json, At + 1);
        if (close == std::string_view::npos)
            return false;
        leaf.Value = std::string(Json.substr(At + 1, close - At - 1));
        At = close + 1;
    } else {
        // A bare token is taken verbatim up to the next comma, closing bracket or blank; an empty
        // one, as in [,], fails.
        while (At < Json.size() && Json[At] != ',' && Json[At] != '}' && Json[At] != ']' && Json[At] != ' ' &&
               Json[At] != '\t' && Json[At] != '\r' && Json[At] != '\n')
            ++At;
        leaf.Value = std::string(Json.substr(leaf.Begin, At - leaf.Begin));
        if (leaf.Value.empty())
            return false;
    }
    leaf.End = At;
    Out.push_back(std::move(leaf));
    return true;
}

bool TSimJSONScan::Leaves(std::string_view Json, std::vector<TSimLeaf>& Out) {
    Out.clear();
    size_t at = 0;
    Blanks(Json, at);
    if (at >= Json.size() || (Json[at] != '{' && Json[at] != '['))
        return false;
    // The scan stops at the end of the top container; IsValue checks End itself.
    return Value(Json, at, "", "", Out, 0);
}

const TSimLeaf* TSimJSONScan::Find(const std::vector<TSimLeaf>& Leaves, const std::string& Part,
                                   const std::string& Key) {
    for (const TSimLeaf& leaf : Leaves) {
        // When names repeat, the first leaf in document order wins.
        if (leaf.Part == Part && leaf.Key == Key)
            return &leaf;
    }
    return nullptr;
}

bool TSimJSONScan::IsValue(std::string_view Token) {
    std::vector<TSimLeaf> leaves;
    const std::string wrapped = "[" + std::string(Token) + "]";
    // Wrapping lets a scalar parse as an array, and End must then sit on the added closing
    // bracket. For 3], "[3]]" ends its leaf at offset 2, not 3, so it is refused.
    return !Token.empty() && Token[0] != '{' && Token[0] != '[' && Leaves(wrapped, leaves) &&
           leaves.size() == 1 && leaves[0].End == wrapped.size() - 1;
}
