/*
 * Keeps the device sessions as TZeltoKavixClient pointers in a TZeltoList and owns them. AddNew
 * builds a record for a connection and appends it, Delete takes one out and frees it, Clear frees
 * them all and empties the list, and the destructor runs Clear.
 */
#include "TListZeltoKavixClient.h"

#include <memory>
#include <new>

#include "TZeltoConexIP.h"
#include "TZeltoKavixClient.h"
#include "TZeltoTrace.h"

TListZeltoKavixClient::~TListZeltoKavixClient() {
    Clear();
}

TZeltoKavixClient* TListZeltoKavixClient::AddNew(TZeltoConexIP* clientIP) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TListZeltoKavixClient::AddNew", "<%s clientIP=[%p]>\n",
                static_cast<void*>(clientIP));
    TZeltoKavixClient* added = nullptr;
    trace.Run([&] {
        // With nothrow, a failed allocation gives a null record, so AddNew returns null instead of
        // throwing.
        std::unique_ptr<TZeltoKavixClient> record(new (std::nothrow) TZeltoKavixClient);
        if (!record)
            return;
        record->clientIP = clientIP;
        if (clientIP != nullptr)
            record->PeerAddress = clientIP->IP_IPV4;
        // If the append fails, the unique_ptr frees the record; the list takes ownership only at
        // the release below.
        if (!Add(record.get()))
            return;
        added = record.release();
    });
    trace.Leave(added != nullptr ? 1 : 0);
    return added;
}

// Appends without any check. A record added here is freed by Delete and Clear, the same as one
// from AddNew.
int TListZeltoKavixClient::Add(TZeltoKavixClient* Record) {
    return TZeltoList::Add(Record);
}

int TListZeltoKavixClient::Delete(TZeltoKavixClient* Record) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TListZeltoKavixClient::Delete", "<%s Record=[%p]>\n",
                static_cast<void*>(Record));
    int result = 0;
    trace.Run([&] {
        // Only a record of this list is destroyed: one that is not (or no longer) in it is not the
        // list's to free.
        result = TZeltoList::Delete(static_cast<void*>(Record));
        if (result)
            delete Record;
    });
    return trace.Leave(result);
}

int TListZeltoKavixClient::Clear() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TListZeltoKavixClient::Clear", "<%s Count=[%u]>\n", Count);
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(Mutex);
        // Each record is freed and its slot nulled under the list's mutex before the base Clear
        // empties the list.
        for (uint32_t i = 0; i < Count; ++i) {
            delete static_cast<TZeltoKavixClient*>(Items[i]);
            Items[i] = nullptr;
        }
        result = TZeltoList::Clear(0);
    });
    return trace.Leave(result);
}
