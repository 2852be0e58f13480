// Where the value texts that a JSON document hands to its callers live.
//
// Callers keep a value text after the document that gave it has been cleared, reloaded or
// destroyed (a device session keeps the "command" of an answer whose document is gone), and a
// plain text pointer cannot say when its reader is done. So a handed-out text is a copy held here
// until the process ends, and each distinct text is held once: memory grows with the number of
// different texts read, not with the number of reads or documents.
#pragma once

#include <cstdint>

class TZeltoJSONTextPool {
  public:
    // The pooled copy of the Len bytes (followed by a zero byte); stays valid until process exit.
    // Safe from any thread.
    static const char* Keep(const uint8_t* Data, uint32_t Len);
    // How many distinct texts are held.
    static uint64_t Count();
};
