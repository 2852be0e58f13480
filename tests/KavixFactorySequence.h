// Test and benchmark helper: the production line's sequence over one device, each command only when
// the one before succeeded; the first failing command's result, or 0.
#pragma once

#include "TZeltoKavixClient.h"

inline int KavixFactorySequence(TZeltoKavixClient* Client) {
    kvResult result = Client->ProcCMD_SEND_KAVIXINFO();
    if (result == KV_OK)
        result = Client->ProcCMD_SET_CONFIG_FABRICA();
    if (result == KV_OK)
        result = Client->ProcCMD_RESTART();
    return result;
}
