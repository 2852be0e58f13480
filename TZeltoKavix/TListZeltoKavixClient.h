// The live device sessions. The list owns its records: AddNew creates them, Delete and Clear
// destroy them. Callers serialise these operations with the device server's lock.
#pragma once

#include "TZeltoList.h"

class TZeltoConexIP;
class TZeltoKavixClient;

class TListZeltoKavixClient : public TZeltoList {
  public:
    TListZeltoKavixClient() = default;
    ~TListZeltoKavixClient();

    // A new record for the connection, appended; null when it could not be appended.
    TZeltoKavixClient* AddNew(TZeltoConexIP* clientIP);
    int Add(TZeltoKavixClient* Record);
    // Removes the record and destroys it; the removal's result.
    int Delete(TZeltoKavixClient* Record);
    // Destroys every record in list order, then empties the list.
    int Clear();
};
