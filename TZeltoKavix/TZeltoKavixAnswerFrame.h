// Where a device's answer ends. The wire has no framing: an answer is one JSON document, and TCP may
// hand it over in several pieces. The frame follows the nesting of braces and brackets outside
// quoted texts, piece by piece, so each byte is looked at once however the answer is split.
#pragma once

#include <cstdint>

class TZeltoKavixAnswerFrame {
  public:
    // Takes the next piece; true once the bytes taken so far hold a whole document, or begin with
    // something no document begins with (the parse then refuses them at once).
    bool Take(const uint8_t* Data, uint32_t Len);
    bool Complete() const { return complete; }

  private:
    void Step(uint8_t Byte);

    bool started = false;
    bool complete = false;
    bool inText = false;
    bool escaped = false;
    uint32_t depth = 0;
};
