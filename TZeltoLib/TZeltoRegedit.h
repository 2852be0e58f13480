// Named values in numbered groups, kept either in the settings store (one key per group below a
// base key) or in a ".conf" text file (one INI group per group). The callers see the same
// operations in both. A store object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TZeltoFileIni.h"
#include "TZeltoList.h"
#include "TZeltoMemory.h"

// Root keys, numbered as the registry numbers them.
constexpr uint32_t ZREG_HKEY_CURRENT_USER = 0x80000001u;
constexpr uint32_t ZREG_HKEY_LOCAL_MACHINE = 0x80000002u;

// Value types used by the programs.
constexpr uint32_t ZREG_SZ = 1;
constexpr uint32_t ZREG_BINARY = 3;
constexpr uint32_t ZREG_DWORD = 4;

// Access rights of an opened key. The 32-bit view flag is accepted and has no effect.
constexpr uint32_t ZREG_KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t ZREG_KEY_SET_VALUE = 0x0002;
constexpr uint32_t ZREG_KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t ZREG_KEY_WOW64_32KEY = 0x0200;
constexpr uint32_t ZREG_DELETE = 0x10000;
constexpr uint32_t ZREG_KEY_READ = 0x20019;
constexpr uint32_t ZREG_KEY_READ_WRITE = 0x2001F;
constexpr uint32_t ZREG_KEY_ALL_ACCESS = 0xF003F;

// Longest key name (one level of a path) and value name, as the registry allows.
constexpr size_t ZREG_MAX_KEY_NAME = 255;
constexpr size_t ZREG_MAX_VALUE_NAME = 16383;

// Store types (TZeltoRegedit::StoreType).
constexpr uint32_t REG_STORE_REGISTRY = 1;
constexpr uint32_t REG_STORE_FILE = 2;

// The default group: the base key itself, or the INI group "GERAL".
constexpr int32_t REG_GROUP_DEFAULT = -1;

class TZeltoRegistry_Linux;
struct TZeltoRegistryKey;

// One registered group.
struct TGrupoRegedit {
    int32_t Grupo = 0;
    TZeltoMemory DescGrupo;
    // The opened key (settings store); null when it could not be opened.
    TZeltoRegistryKey* hKeyGrupo = nullptr;
};

class TZeltoRegedit {
  public:
    TZeltoRegedit() = default;
    ~TZeltoRegedit();
    TZeltoRegedit(const TZeltoRegedit&) = delete;
    TZeltoRegedit& operator=(const TZeltoRegedit&) = delete;

    // Null texts are empty. Registers the default group for the file store always, for the
    // settings store when DefaultGroup is set.
    int Open(uint32_t SetStoreType, const char* SetBasePath, const char* SetProductName,
             const char* SetRegName, int DefaultGroup);
    // The application's own store, with the sub-key below the product key when one is given.
    int OpenDefaultApp(const char* SubKey);
    // Rebuilds PathStore (the key path or the file path) and returns it.
    const char* GetPath();
    // Registers a group and opens its key; a number registered already keeps its first name.
    int SetGrupoName(int32_t Grupo, const char* DescGrupo, uint32_t ExtraOptions);
    // The group of that number; otherwise, with Fallback, the first registered one.
    TGrupoRegedit* GetGrupo(int32_t Grupo, int Fallback);

    int SetValue(const char* lpValueName, int32_t Grupo, uint32_t dwType, const void* lpData,
                 uint32_t cbData);
    int SetValue(const char* lpValueName, int32_t Grupo, TZeltoMemory* Value);
    int QueryValue(const char* lpValueName, int32_t Grupo, uint32_t dwType, void* lpData, uint32_t* lpcbData);
    // The value's bytes into Value; a missing value leaves Value untouched.
    int QueryValue(const char* lpValueName, int32_t Grupo, TZeltoMemory* Value);

    // How long the settings store's waits for another program's lock may take together from now on
    // (negative: each wait its own time-out). Kept for a store opened later.
    void SetWaitBudget(int Ms);
    // From now on the waits draw on the one budget of the process (ProcessWaitMs in all), which
    // start-up, the usage count and shutdown share: a store held busy costs the process no more.
    void UseProcessWaitBudget();
    static constexpr int ProcessWaitMs = 2000;
    // Groups the settings store's reads and writes until Commit into one transaction that holds
    // the store's write lock from the start, so a read, change and write of another program cannot
    // come between. The file store has no transactions: 1 and nothing else. 1 on success.
    int Begin();
    int Commit();
    void Rollback();
    // What keeps the settings store from working fully, as an errno value: EIO the file is not a
    // store or is damaged, EBUSY another program holds it, EROFS it can only be read, EACCES it
    // cannot be opened, another value for a failed write; 0 when nothing went wrong.
    int StoreFault() const;
    // The settings store's file ("" for the file store).
    const char* StoreFileName() const;
    // 1 when the group's values can be read (its key is open), even if they cannot be written.
    int CanRead(int32_t Grupo);

    uint32_t StoreType = 0;
    TZeltoFileIni FileIni;
    uint32_t RegKeyType = ZREG_HKEY_LOCAL_MACHINE;
    TZeltoMemory PathStore;
    uint32_t PermissionOptions = ZREG_KEY_READ_WRITE;
    TZeltoList ListGrupo;
    TZeltoMemory BasePath;
    TZeltoMemory ProductName;
    TZeltoMemory RegName;

  private:
    TGrupoRegedit* GroupAt(uint32_t Index) { return static_cast<TGrupoRegedit*>(ListGrupo.GetItem(Index)); }
    int OpenGroupKey(TGrupoRegedit* Group, uint32_t ExtraOptions);
    int SetFileValue(TGrupoRegedit* Group, const char* lpValueName, uint32_t dwType, const void* lpData,
                     uint32_t cbData);
    int QueryFileValue(TGrupoRegedit* Group, const char* lpValueName, uint32_t dwType, void* lpData,
                       uint32_t* lpcbData);
    // The settings store's result Code as this store's result (1 or 0), keeping the first fault.
    int Outcome(int Code);

    // The settings store's connection, made when a settings store is opened.
    TZeltoRegistry_Linux* registry = nullptr;
    int waitBudgetMs = -1;
    bool processBudget = false;
    int fault = 0;
};
