// Bytes that came from outside (a device's answer, a datagram, an HTTP answer, a file) as a log line
// may show them: every control byte but the tab, and every byte that starts no UTF-8 character or
// belongs to a C1 control, is written as \xNN, and a backslash is doubled so that no text can pass
// for an escaped byte. So no input can add a line to the log or send an escape sequence to a console
// or a serial output. Used as a temporary in the log call:
//   ZELTO_LOG(trace, DBG_INFO, "answer=[%s]\n", TZeltoLogText(answer).c_str());
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TZeltoLogText {
  public:
    TZeltoLogText(const void* Data, size_t Len);
    // A null text shows as "(null)". A text with nothing to escape is shown as it is, uncopied.
    explicit TZeltoLogText(const char* Text);
    explicit TZeltoLogText(std::string_view Text) : TZeltoLogText(Text.data(), Text.size()) {}
    TZeltoLogText(const TZeltoLogText&) = delete;
    TZeltoLogText& operator=(const TZeltoLogText&) = delete;

    const char* c_str() const { return shown != nullptr ? shown : text.c_str(); }

    // The length of the well-formed UTF-8 character at Text[At] (1 for ASCII), or 0 (RFC 3629: no
    // overlong forms, no surrogates, nothing above U+10FFFF, nothing cut by the end).
    static size_t Utf8Length(const unsigned char* Text, size_t Len, size_t At);

  private:
    void Escape(const unsigned char* Bytes, size_t Len);

    const char* shown = nullptr;
    std::string text;
};
