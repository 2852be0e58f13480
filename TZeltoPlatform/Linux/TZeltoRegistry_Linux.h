// The settings store in the registry's model, kept in one SQLite file ($ZELTO_HOME/registry.db).
//
// Keys form a tree under two roots and are named by backslash paths such as SOFTWARE\Zelto\Kavix.
// Key and value names compare without regard to the case of ASCII letters and keep the spelling
// they were created with. A value carries a type number and its exact bytes. Each write is one
// transaction on a file in WAL mode with a busy time-out, so several processes may write the same
// keys at once and none loses what another wrote.
//
// Results follow the registry's convention: 0 on success, otherwise an errno value: ENOENT (no such
// key or value, or no store yet), EACCES (refused: a read-only key, or a store that cannot be
// written, or a store opened for reading only), EBUSY (locked by another process past the busy
// time-out or the wait budget), EIO (the file is not a
// settings store: it is left exactly as it is), EOVERFLOW (the caller's buffer is too short),
// EINVAL (a bad argument or name).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "TZeltoRegedit.h"

struct sqlite3;

// An opened key: made by CreateKey or OpenKey, released by CloseKey.
struct TZeltoRegistryKey {
    int64_t Id;
    uint32_t Access;
};

// One value as EnumValues reports it.
struct TZeltoRegistryValue {
    std::string Name;
    uint32_t Type;
    std::string Data;
};

class TZeltoRegistry_Linux {
  public:
    // The store of the data home: $ZELTO_HOME/registry.db.
    TZeltoRegistry_Linux();
    explicit TZeltoRegistry_Linux(const char* FileName);
    ~TZeltoRegistry_Linux();
    TZeltoRegistry_Linux(const TZeltoRegistry_Linux&) = delete;
    TZeltoRegistry_Linux& operator=(const TZeltoRegistry_Linux&) = delete;

    // Opens the key, creating it and every missing parent (and the store itself when there is
    // none yet). An empty path is the root.
    int CreateKey(uint32_t Root, const char* SubKey, uint32_t Access, TZeltoRegistryKey** Key);
    // Opens a key that exists; never creates anything.
    int OpenKey(uint32_t Root, const char* SubKey, uint32_t Access, TZeltoRegistryKey** Key);
    void CloseKey(TZeltoRegistryKey* Key);

    int SetValue(const TZeltoRegistryKey* Key, const char* Name, uint32_t Type, const void* Data,
                 uint32_t Len);
    // Type may be null. With Data null, *Len (when given) receives the value's size. Otherwise
    // *Len is the room in Data on entry and the value's size on return; a value larger than the
    // room is not copied (EOVERFLOW).
    int QueryValue(const TZeltoRegistryKey* Key, const char* Name, uint32_t* Type, void* Data, uint32_t* Len);
    int DeleteValue(const TZeltoRegistryKey* Key, const char* Name);
    // Deletes the key with its sub-keys and values; the handle stays to be closed. Roots stay.
    int DeleteKey(const TZeltoRegistryKey* Key);
    // The names of the direct sub-keys, in name order.
    int EnumKeys(const TZeltoRegistryKey* Key, std::vector<std::string>* Names);
    // The values, in order of creation.
    int EnumValues(const TZeltoRegistryKey* Key, std::vector<TZeltoRegistryValue>* Values);

    // Groups the writes until the matching Commit into one transaction (nested calls join the
    // outer one). Rollback drops everything since the outermost Begin.
    int Begin();
    int Commit();
    int Rollback();

    const std::string& FileName() const { return fileName; }
    // Whether the store could only be opened for reading (a read-only file system): everything can
    // be read, every write fails with EACCES.
    bool IsReadOnly() const { return readOnly; }
    // How long all waits for another process's lock may take together from now on; a negative
    // budget sets no such limit. Once it is spent, a store that is locked fails at once.
    void SetWaitBudget(int Ms) {
        waitBudgetMs = Ms;
        sharedBudgetMs = nullptr;
    }
    // Waits draw on Budget, which other connections may share, instead of a budget of their own.
    void ShareWaitBudget(std::atomic<int64_t>* Budget) { sharedBudgetMs = Budget; }

    // How long one wait for another process's lock lasts before it gives up with EBUSY.
    int BusyTimeoutMs = 5000;

  private:
    static int BusyWait(void* Self, int Count);
    int Connect(bool Create);
    int ConnectReadOnly(int Failure);
    int Disconnect(int Result);
    int PrepareStore();
    int CreateSchema();
    int Resolve(uint32_t Root, const char* SubKey, bool Create, int64_t* Id);
    int OpenHandle(uint32_t Root, const char* SubKey, uint32_t Access, bool Create, TZeltoRegistryKey** Key);
    int WalkPath(int64_t Root, const std::vector<std::string>& Names, bool Create, int64_t* Id);
    int FindChild(int64_t Parent, const std::string& Name, int64_t* Id);
    int AddChild(int64_t Parent, const std::string& Name);
    int CheckAccess(const TZeltoRegistryKey* Key, uint32_t Needed);
    int CheckKey(const TZeltoRegistryKey* Key, uint32_t Needed);
    int Exec(const char* Sql);

    sqlite3* db = nullptr;
    std::string fileName;
    int transactionDepth = 0;
    bool readOnly = false;
    int64_t waitBudgetMs = -1;
    std::atomic<int64_t>* sharedBudgetMs = nullptr;
    uint64_t waitStart = 0;
};
