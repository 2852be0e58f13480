// The HTTP client: one request to a URL, the answer optionally parsed as a JSON document.
#pragma once

#include <cstdint>

#include "TZeltoConexHTTPPlatform.h"

class TZeltoJSON;

class TZeltoConexHTTP : public TZeltoConexHTTPPlatform {
  public:
    // Request_Platform into a local buffer; with a document, the result is the document's load of
    // the answer text (a transfer whose answer is no JSON fails).
    int Request(uint8_t IsPost, const char* URL, TZeltoMemory* dataSend, TZeltoJSON* dataRecv,
                TZeltoMemory* Header, const char* FileName_CAPeer);
};
