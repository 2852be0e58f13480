/*
 * Turns untrusted bytes into a printable log string. Plain ASCII goes through one byte at a time,
 * and a backslash is doubled. A well-formed UTF-8 character that is not a C1 control is copied
 * whole. Any other byte becomes \xNN. A text with nothing to change is pointed at rather than
 * copied.
 */
#include "TZeltoLogText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void AddEscaped(std::string& Out, uint8_t Byte) {
    // "\xNN" is four characters plus the terminating zero.
    char code[5];
    std::snprintf(code, sizeof(code), "\\x%02X", Byte);
    Out += code;
}

// The length of the well-formed UTF-8 character at Text[At] that is no C1 control (U+0080 to U+009F,
// CSI among them), or 0.
size_t PrintableUtf8(const uint8_t* Text, size_t Len, size_t At) {
    // C1 controls are encoded as C2 80 through C2 9F, so a C2 lead with a second byte below A0 is
    // refused even though it is valid UTF-8.
    if (Text[At] == 0xC2 && At + 1 < Len && Text[At + 1] < 0xA0)
        return 0;
    return TZeltoLogText::Utf8Length(Text, Len, At);
}

}  // namespace

size_t TZeltoLogText::Utf8Length(const uint8_t* Text, size_t Len, size_t At) {
    const uint8_t lead = Text[At];
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least A0, which rules out overlong forms. After ED
        // it must be at most 9F, which rules out the surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs at least 90, which rules out overlong forms. F4 allows at most 8F, so nothing
        // above U+10FFFF gets through.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length check comes first, so a character cut off by the end is never read past Len.
    if (At + length > Len || Text[At + 1] < low || Text[At + 1] > high)
        return 0;
    for (size_t i = 2; i < length; i++) {
        if (Text[At + i] < 0x80 || Text[At + i] > 0xBF)
            return 0;
    }
    return length;
}

TZeltoLogText::TZeltoLogText(const void* Data, size_t Len) {
    Escape(static_cast<const uint8_t*>(Data), Data != nullptr ? Len : 0);
}

TZeltoLogText::TZeltoLogText(const char* Text) {
    if (Text == nullptr) {
        shown = "(null)";
        return;
    }
    // The common case, plain ASCII, is shown in place.
    const auto* bytes = reinterpret_cast<const uint8_t*>(Text);
    size_t len = 0;
    // Stops at the first byte that would need escaping, or at the terminating zero.
    while (bytes[len] == '\t' || (bytes[len] >= 0x20 && bytes[len] < 0x7F && bytes[len] != '\\'))
        len++;
    // Reaching the terminator means nothing needs escaping, so Text is kept by pointer and must
    // outlive this object.
    if (bytes[len] == 0) {
        shown = Text;
        return;
    }
    Escape(bytes, len + std::strlen(Text + len));
}

void TZeltoLogText::Escape(const uint8_t* bytes, size_t Len) {
    // This is only a lower bound, since each escaped byte grows to four characters.
    text.reserve(Len);
    for (size_t i = 0; i < Len;) {
        const uint8_t byte = bytes[i];
        if (byte == '\\') {
            text += "\\\\";
            i++;
            continue;
        }
        if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
            text += static_cast<char>(byte);
            i++;
            continue;
        }
        // Bytes below 0x20 other than the tab, and 0x7F, are never character leads, so they go
        // straight to escaping.
        const size_t length = byte >= 0x80 ? PrintableUtf8(bytes, Len, i) : 0;
        if (length == 0) {
            AddEscaped(text, byte);
            i++;
            continue;
        }
        text.append(reinterpret_cast<const char*>(bytes + i), length);
        i += length;
    }
}
