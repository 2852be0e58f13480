// Where a device's answer ends. The wire has no framing: an answer is one JSON document, and TCP may
// hand it over in several pieces. The frame follows the nesting of braces and brackets outside
// quoted texts (in which a backslash escapes the byte after it, as TZeltoKavixObject reads them),
// piece by piece, so each byte is looked at once however the answer is split. Blanks before an
// answer are skipped; the bytes after its closing byte belong to whatever comes next.
#pragma once

#include <cstdint>

class TZeltoKavixAnswerFrame {
  public:
    // Takes the next piece; true once the bytes taken so far hold a whole document, or begin with
    // something no document begins with (the parse then refuses them at once).
    bool Take(const uint8_t* Data, uint32_t Len);
    bool Complete() const { return complete; }
    // Whether the bytes began with something no document begins with.
    bool Refused() const { return refused; }
    // How many bytes of the last piece belong to the answer: up to its closing byte, or the whole
    // piece while the answer is not complete or was refused.
    uint32_t Used() const { return used; }

  private:
    void Step(uint8_t Byte);

    bool started = false;
    bool complete = false;
    bool refused = false;
    bool inText = false;
    bool escaped = false;
    uint32_t depth = 0;
    uint32_t used = 0;
};
