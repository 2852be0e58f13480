/*
 * Wraps the platform request in a trace. The answer goes into a local buffer, and only after a
 * completed transfer (result 1) is it loaded into the JSON document. The load's result then
 * replaces the transfer's 1.
 */
#include "TZeltoConexHTTP.h"

#include "TZeltoJSON.h"
#include "TZeltoMemory.h"
#include "TZeltoTrace.h"
#include "TZeltoURLText.h"

int TZeltoConexHTTP::Request(uint8_t IsPost, const char* URL, TZeltoMemory* dataSend, TZeltoJSON* dataRecv,
                             TZeltoMemory* Header, const char* FileName_CAPeer) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoConexHTTP::Request", "<%s URL=[%s]>\n",
                TZeltoURLText::Masked(URL != nullptr ? URL : "NULL").c_str());
    int result = 0;
    trace.Run([&] {
        TZeltoMemory answer;
        result = Request_Platform(IsPost, URL, dataSend, &answer, Header, FileName_CAPeer);
        if (result == 1 && dataRecv != nullptr)
            result = dataRecv->LoadFromMemory(&answer);
    });
    return trace.Leave(result);
}
