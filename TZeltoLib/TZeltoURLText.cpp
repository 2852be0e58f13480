/*
 * Rewrites URLs and request heads for display, putting "***" where a secret could be while leaving
 * the rest readable. Masked splits a URL into scheme, authority and target: it hides the user part
 * before the last '@' of the authority and hands the target to MaskedTarget. MaskedTarget masks
 * only the query, between '?' and '#', through MaskedQuery. MaskedHead walks a head line by line:
 * it masks the target of the request line with Masked and hides the values of authorization
 * headers. All other lines are copied unchanged.
 */
#include "TZeltoURLText.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kMask = "***";

// "a=1&b" becomes "a=***&***".
std::string MaskedQuery(std::string_view query) {
    std::string out;
    size_t from = 0;
    // The loop runs once past the last '&' so that the final pair is handled. An empty query gives
    // an empty result, and empty pairs stay empty: "a=1&&b" becomes "a=***&&***".
    while (from <= query.size()) {
        const size_t end = std::min(query.find('&', from), query.size());
        const std::string_view pair = query.substr(from, end - from);
        const size_t equals = pair.find('=');
        if (!pair.empty())
            out.append(equals == std::string_view::npos ? std::string_view() : pair.substr(0, equals + 1))
                .append(kMask);
        if (end < query.size())
            out.push_back('&');
        from = end + 1;
    }
    return out;
}

// The query of a path or URL (from "?" to "#"), masked.
std::string MaskedTarget(std::string_view target) {
    const size_t question = target.find('?');
    if (question == std::string_view::npos)
        return std::string(target);
    // The fragment is kept as it is, so "?q=1#top" becomes "?q=***#top".
    const size_t hash = std::min(target.find('#', question), target.size());
    return std::string(target.substr(0, question + 1)) +
           MaskedQuery(target.substr(question + 1, hash - question - 1)) + std::string(target.substr(hash));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        // Only Text is lowered, so Prefix must be given in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

std::string TZeltoURLText::Masked(std::string_view URL) {
    const size_t scheme = URL.find("://");
    const size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t hostEnd = std::min(URL.find_first_of("/?#", hostStart), URL.size());
    const size_t at = URL.substr(hostStart, hostEnd - hostStart).rfind('@');
    std::string out(URL.substr(0, hostStart));
    if (at != std::string_view::npos)
        out.append(kMask).append(URL.substr(hostStart + at, hostEnd - hostStart - at));
    else
        out.append(URL.substr(hostStart, hostEnd - hostStart));
    return out + MaskedTarget(URL.substr(hostEnd));
}

std::string TZeltoURLText::MaskedHead(std::string_view Head) {
    std::string out;
    size_t from = 0;
    bool first = true;
    while (from < Head.size()) {
        // Each line keeps its '\n'; a last line without one ends at the end of the text.
        const size_t end = std::min(Head.find('\n', from), Head.size() - 1) + 1;
        const std::string_view line = Head.substr(from, end - from);
        const size_t colon = line.find(':');
        if (StartsWithNoCase(line, "authorization:") || StartsWithNoCase(line, "proxy-authorization:")) {
            // Keeps the header name, its colon and the line ending; the value becomes " ***".
            out.append(line.substr(0, colon + 1)).append(" ").append(kMask);
            out.append(line.ends_with("\r\n") ? "\r\n" : line.ends_with("\n") ? "\n" : "");
        } else if (first) {
            // The request line: "POST /path?query HTTP/1.1".
            const size_t space = std::min(line.find(' '), line.size());
            // The target lies between the first two spaces. With no space the whole line is
            // copied; with one space, the rest of the line is taken as the target.
            const size_t next = std::min(line.find(' ', space + 1), line.size());
            out.append(line.substr(0, std::min(space + 1, line.size())));
            if (space < line.size())
                out.append(Masked(line.substr(space + 1, next - space - 1))).append(line.substr(next));
        } else {
            out.append(line);
        }
        first = false;
        from = end;
    }
    return out;
}
