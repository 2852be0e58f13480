// The settings store on SQLite. Every statement takes names and values as bound parameters.
#include "TZeltoRegistry_Linux.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"

namespace {

// Marks a file as this store ("ZREG"), so that any other database is left alone.
constexpr int kApplicationId = 0x5A524547;
// As deep as the registry lets a key path go.
constexpr size_t kMaxDepth = 512;
// A wait for another process's lock looks again this often.
constexpr int64_t kBusyStepMs = 10;

constexpr const char* kSchema =
    // Key ids are never reused, so that a handle kept open across a deletion can never reach
    // another key made later.
    "CREATE TABLE reg_key("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES reg_key(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE reg_value("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL REFERENCES reg_key(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    // The roots carry their registry numbers as ids.
    "INSERT INTO reg_key(id, parent, name) VALUES(2147483649, NULL, 'HKEY_CURRENT_USER');"
    "INSERT INTO reg_key(id, parent, name) VALUES(2147483650, NULL, 'HKEY_LOCAL_MACHINE');"
    "PRAGMA user_version = 1;"
    "PRAGMA application_id = 1515341127;";
static_assert(kApplicationId == 1515341127);

int ErrnoOf(int code) {
    if (code == SQLITE_CONSTRAINT_FOREIGNKEY)
        return ENOENT;  // the key was deleted by another process while it was open here
    switch (code & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return 0;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return EBUSY;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return EACCES;
        case SQLITE_NOMEM:
            return ENOMEM;
        case SQLITE_FULL:
            return ENOSPC;
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
        case SQLITE_MISUSE:
        case SQLITE_CONSTRAINT:
            return EINVAL;
        default:
            return EIO;  // SQLITE_NOTADB, SQLITE_CORRUPT, SQLITE_IOERR and the rest
    }
}

// One prepared statement; a failure at any step is kept and answered by the next Step.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value) {
        Keep(stmt != nullptr ? sqlite3_bind_int64(stmt, index, value) : code);
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        Keep(stmt != nullptr
                 ? sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
                 : code);
        return *this;
    }
    // Never NULL: an empty value is an empty blob.
    Statement& Bind(int index, const void* data, uint32_t len) {
        if (stmt == nullptr)
            return *this;
        Keep(len == 0 ? sqlite3_bind_zeroblob(stmt, index, 0)
                      : sqlite3_bind_blob64(stmt, index, data, len, SQLITE_TRANSIENT));
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the first failure.
    int Step() {
        if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
            return code;
        code = sqlite3_step(stmt);
        return code;
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt, column); }
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                               : "";
    }
    std::string Blob(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return data != nullptr ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                               : "";
    }

  private:
    void Keep(int result) {
        if (code == SQLITE_OK)
            code = result;
    }

    sqlite3_stmt* stmt = nullptr;
    int code = SQLITE_OK;
};

// The one integer a query answers, or a failure code.
int QueryInt(sqlite3* db, const char* sql, int64_t* value) {
    Statement query(db, sql);
    const int code = query.Step();
    if (code != SQLITE_ROW)
        return ErrnoOf(code);
    *value = query.Int(0);
    return 0;
}

bool IsRoot(uint32_t root) {
    return root == ZREG_HKEY_CURRENT_USER || root == ZREG_HKEY_LOCAL_MACHINE;
}

bool ValidKeyName(const std::string& name) {
    if (name.size() > ZREG_MAX_KEY_NAME)
        return false;
    for (unsigned char c : name) {
        if (c < 0x20)
            return false;
    }
    return true;
}

// The levels of a backslash path; empty levels ("A\\B", a leading or trailing "\") are skipped.
int SplitPath(const char* path, std::vector<std::string>* names) {
    names->clear();
    if (path == nullptr)
        return 0;
    const char* start = path;
    for (const char* p = path;; p++) {
        if (*p != '\\' && *p != 0)
            continue;
        if (p > start)
            names->emplace_back(start, static_cast<size_t>(p - start));
        if (!names->empty() && !ValidKeyName(names->back()))
            return EINVAL;
        if (*p == 0)
            break;
        start = p + 1;
    }
    return names->size() > kMaxDepth ? EINVAL : 0;
}

// The file as an SQLite URI that reads it as it is, never writing beside it: on a read-only file
// system nothing can change it, and no lock or shared-memory file can be made there.
std::string ImmutableUri(const std::string& file) {
    std::string uri = "file:";
    for (char c : file) {
        if (c == '%' || c == '?' || c == '#') {
            static const char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[static_cast<unsigned char>(c) >> 4];
            uri += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

bool OnReadOnlyFileSystem(const std::string& file) {
    struct statvfs facts;
    return statvfs(file.c_str(), &facts) == 0 && (facts.f_flag & ST_RDONLY) != 0;
}

bool ValidValueName(const char* name) {
    return name != nullptr && strnlen(name, ZREG_MAX_VALUE_NAME + 1) <= ZREG_MAX_VALUE_NAME;
}

}  // namespace

TZeltoRegistry_Linux::TZeltoRegistry_Linux() {
    TZeltoMemory home;
    ZTRP.myAPP_DataHome(&home);
    fileName = std::string(home.GetText()) + "/registry.db";
}

TZeltoRegistry_Linux::TZeltoRegistry_Linux(const char* FileName)
    : fileName(FileName != nullptr ? FileName : "") {}

TZeltoRegistry_Linux::~TZeltoRegistry_Linux() {
    Rollback();
    Disconnect(0);
}

int TZeltoRegistry_Linux::Exec(const char* Sql) {
    return ErrnoOf(sqlite3_exec(db, Sql, nullptr, nullptr, nullptr));
}

int TZeltoRegistry_Linux::Disconnect(int Result) {
    if (db != nullptr)
        sqlite3_close_v2(db);
    db = nullptr;
    transactionDepth = 0;
    readOnly = false;
    return Result;
}

// Waits in small steps while the budget and this wait's time-out allow; 0 gives up.
int TZeltoRegistry_Linux::BusyWait(void* Self, int Count) {
    auto* self = static_cast<TZeltoRegistry_Linux*>(Self);
    const uint64_t now = TZeltoStopwatch::GetTickCount();
    if (Count == 0)
        self->waitStart = now;
    int64_t step =
        std::min<int64_t>(kBusyStepMs, self->BusyTimeoutMs - static_cast<int64_t>(now - self->waitStart));
    if (self->sharedBudgetMs != nullptr)
        step = std::min(step, self->sharedBudgetMs->load());
    else if (self->waitBudgetMs >= 0)
        step = std::min(step, self->waitBudgetMs);
    if (step <= 0)
        return 0;
    ZTRP.SleepMs(static_cast<uint32_t>(step));
    if (self->sharedBudgetMs != nullptr)
        self->sharedBudgetMs->fetch_sub(step);
    else if (self->waitBudgetMs >= 0)
        self->waitBudgetMs -= step;
    return 1;
}

int TZeltoRegistry_Linux::Connect(bool Create) {
    if (db != nullptr)
        return 0;
    if (fileName.empty())
        return EINVAL;
    struct stat facts;
    if (stat(fileName.c_str(), &facts) != 0) {
        if (!Create)
            return ENOENT;
        const size_t slash = fileName.rfind('/');
        if (slash != std::string::npos && slash > 0)
            ZTRP.CreatePath(fileName.substr(0, slash).c_str(), 1);
    }
    const int flags = SQLITE_OPEN_READWRITE | (Create ? SQLITE_OPEN_CREATE : 0);
    const int code = sqlite3_open_v2(fileName.c_str(), &db, flags, nullptr);
    int result = ErrnoOf(code);
    if (code == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, &BusyWait, this);
        result = PrepareStore();
    }
    if (result == 0) {
        // A file this process may not write is opened for reading by SQLite itself.
        readOnly = sqlite3_db_readonly(db, "main") == 1;
        return 0;
    }
    Disconnect(result);
    return ConnectReadOnly(result);
}

// A store on a read-only file system is still read, as it is.
int TZeltoRegistry_Linux::ConnectReadOnly(int Failure) {
    if (Failure == EIO || !OnReadOnlyFileSystem(fileName))
        return Failure;
    const std::string uri = ImmutableUri(fileName);
    const int code = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (code != SQLITE_OK)
        return Disconnect(Failure);
    sqlite3_extended_result_codes(db, 1);
    readOnly = true;
    const int result = PrepareStore();
    return result != 0 ? Disconnect(result) : 0;
}

int TZeltoRegistry_Linux::PrepareStore() {
    int result = Exec("PRAGMA foreign_keys = ON");
    // With WAL a commit survives the process at once and the disk at the next checkpoint; the
    // store is never left inconsistent either way.
    if (result == 0)
        result = Exec("PRAGMA synchronous = NORMAL");
    int64_t id = 0;
    int64_t objects = 0;
    if (result == 0)
        result = QueryInt(db, "PRAGMA application_id", &id);
    if (result == 0)
        result = QueryInt(db, "SELECT count(*) FROM sqlite_schema", &objects);
    if (result != 0 || id == kApplicationId)
        return result;
    // Only an empty database becomes a store; anything else belongs to someone else.
    return id == 0 && objects == 0 ? CreateSchema() : EIO;
}

int TZeltoRegistry_Linux::CreateSchema() {
    int result = Begin();
    if (result != 0)
        return result;
    // Another process may have made the store between the look and the lock.
    int64_t id = 0;
    int64_t objects = 0;
    result = QueryInt(db, "PRAGMA application_id", &id);
    if (result == 0)
        result = QueryInt(db, "SELECT count(*) FROM sqlite_schema", &objects);
    if (result == 0 && id == 0 && objects == 0)
        result = Exec(kSchema);
    else if (result == 0 && id != kApplicationId)
        result = EIO;
    if (result != 0) {
        Rollback();
        return result;
    }
    result = Commit();
    // WAL lets readers and one writer work at once; a store that stays in rollback mode (another
    // process had it open) is slower, not wrong.
    if (result == 0)
        Exec("PRAGMA journal_mode = WAL");
    return result;
}

int TZeltoRegistry_Linux::Begin() {
    const int connected = Connect(true);
    if (connected != 0)
        return connected;
    if (transactionDepth == 0) {
        const int result = Exec("BEGIN IMMEDIATE");
        if (result != 0)
            return result;
    }
    transactionDepth++;
    return 0;
}

int TZeltoRegistry_Linux::Commit() {
    if (transactionDepth == 0)
        return EINVAL;
    if (--transactionDepth > 0)
        return 0;
    const int result = Exec("COMMIT");
    if (result != 0)
        Exec("ROLLBACK");
    return result;
}

int TZeltoRegistry_Linux::Rollback() {
    if (transactionDepth == 0)
        return 0;
    transactionDepth = 0;
    return Exec("ROLLBACK");
}

int TZeltoRegistry_Linux::FindChild(int64_t Parent, const std::string& Name, int64_t* Id) {
    Statement query(db, "SELECT id FROM reg_key WHERE parent = ?1 AND name = ?2");
    const int code = query.Bind(1, Parent).Bind(2, Name).Step();
    if (code == SQLITE_DONE)
        return ENOENT;
    if (code != SQLITE_ROW)
        return ErrnoOf(code);
    *Id = query.Int(0);
    return 0;
}

int TZeltoRegistry_Linux::AddChild(int64_t Parent, const std::string& Name) {
    Statement insert(db,
                     "INSERT INTO reg_key(parent, name) VALUES(?1, ?2) ON CONFLICT(parent, name) DO NOTHING");
    return ErrnoOf(insert.Bind(1, Parent).Bind(2, Name).Step());
}

int TZeltoRegistry_Linux::WalkPath(int64_t Root, const std::vector<std::string>& Names, bool Create,
                                   int64_t* Id) {
    int64_t id = Root;
    for (const std::string& name : Names) {
        const int64_t parent = id;
        int result = FindChild(parent, name, &id);
        if (result == ENOENT && Create) {
            result = AddChild(parent, name);
            if (result == 0)
                result = FindChild(parent, name, &id);
        }
        if (result != 0)
            return result;
    }
    *Id = id;
    return 0;
}

int TZeltoRegistry_Linux::Resolve(uint32_t Root, const char* SubKey, bool Create, int64_t* Id) {
    std::vector<std::string> names;
    if (!IsRoot(Root) || SplitPath(SubKey, &names) != 0)
        return EINVAL;
    int result = Connect(Create);
    if (result != 0)
        return result;
    // A key that is there already costs no write, so a store that cannot be written still opens it.
    result = WalkPath(Root, names, false, Id);
    if (result != ENOENT || !Create)
        return result;
    result = Begin();
    if (result != 0)
        return result;
    result = WalkPath(Root, names, true, Id);
    if (result != 0) {
        Rollback();
        return result;
    }
    return Commit();
}

int TZeltoRegistry_Linux::OpenHandle(uint32_t Root, const char* SubKey, uint32_t Access, bool Create,
                                     TZeltoRegistryKey** Key) {
    if (Key == nullptr)
        return EINVAL;
    *Key = nullptr;
    int64_t id = 0;
    const int result = Resolve(Root, SubKey, Create, &id);
    if (result == 0)
        *Key = new TZeltoRegistryKey{id, Access};
    return result;
}

int TZeltoRegistry_Linux::CreateKey(uint32_t Root, const char* SubKey, uint32_t Access,
                                    TZeltoRegistryKey** Key) {
    return OpenHandle(Root, SubKey, Access, true, Key);
}

int TZeltoRegistry_Linux::OpenKey(uint32_t Root, const char* SubKey, uint32_t Access,
                                  TZeltoRegistryKey** Key) {
    return OpenHandle(Root, SubKey, Access, false, Key);
}

void TZeltoRegistry_Linux::CloseKey(TZeltoRegistryKey* Key) {
    delete Key;
}

int TZeltoRegistry_Linux::CheckAccess(const TZeltoRegistryKey* Key, uint32_t Needed) {
    if (Key == nullptr || db == nullptr)
        return EINVAL;
    return (Key->Access & Needed) == Needed ? 0 : EACCES;
}

int TZeltoRegistry_Linux::CheckKey(const TZeltoRegistryKey* Key, uint32_t Needed) {
    const int result = CheckAccess(Key, Needed);
    if (result != 0)
        return result;
    // Listing a key deleted meanwhile must fail as writes to it do, not look like an empty key.
    Statement query(db, "SELECT 1 FROM reg_key WHERE id = ?1");
    const int code = query.Bind(1, Key->Id).Step();
    return code == SQLITE_DONE ? ENOENT : ErrnoOf(code);
}

int TZeltoRegistry_Linux::SetValue(const TZeltoRegistryKey* Key, const char* Name, uint32_t Type,
                                   const void* Data, uint32_t Len) {
    if (!ValidValueName(Name) || (Data == nullptr && Len > 0))
        return EINVAL;
    const int result = CheckAccess(Key, ZREG_KEY_SET_VALUE);
    if (result != 0)
        return result;
    // A name that differs only in case replaces the value and keeps the first spelling.
    Statement upsert(db,
                     "INSERT INTO reg_value(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                     " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    return ErrnoOf(
        upsert.Bind(1, Key->Id).Bind(2, std::string(Name)).Bind(3, int64_t{Type}).Bind(4, Data, Len).Step());
}

int TZeltoRegistry_Linux::QueryValue(const TZeltoRegistryKey* Key, const char* Name, uint32_t* Type,
                                     void* Data, uint32_t* Len) {
    if (!ValidValueName(Name) || (Data != nullptr && Len == nullptr))
        return EINVAL;
    int result = CheckAccess(Key, ZREG_KEY_QUERY_VALUE);
    if (result != 0)
        return result;
    Statement query(db, "SELECT type, data FROM reg_value WHERE key = ?1 AND name = ?2");
    const int code = query.Bind(1, Key->Id).Bind(2, std::string(Name)).Step();
    if (code == SQLITE_DONE)
        return ENOENT;
    if (code != SQLITE_ROW)
        return ErrnoOf(code);
    const std::string data = query.Blob(1);
    if (data.size() > UINT32_MAX)
        return EOVERFLOW;
    if (Type != nullptr)
        *Type = static_cast<uint32_t>(query.Int(0));
    if (Data != nullptr && *Len < data.size())
        result = EOVERFLOW;
    else if (Data != nullptr)
        std::memcpy(Data, data.data(), data.size());
    if (Len != nullptr)
        *Len = static_cast<uint32_t>(data.size());
    return result;
}

int TZeltoRegistry_Linux::DeleteValue(const TZeltoRegistryKey* Key, const char* Name) {
    if (!ValidValueName(Name))
        return EINVAL;
    const int result = CheckAccess(Key, ZREG_KEY_SET_VALUE);
    if (result != 0)
        return result;
    Statement erase(db, "DELETE FROM reg_value WHERE key = ?1 AND name = ?2");
    const int code = erase.Bind(1, Key->Id).Bind(2, std::string(Name)).Step();
    if (code != SQLITE_DONE)
        return ErrnoOf(code);
    return sqlite3_changes(db) > 0 ? 0 : ENOENT;
}

int TZeltoRegistry_Linux::DeleteKey(const TZeltoRegistryKey* Key) {
    const int result = CheckAccess(Key, ZREG_DELETE);
    if (result != 0)
        return result;
    if (Key->Id == ZREG_HKEY_CURRENT_USER || Key->Id == ZREG_HKEY_LOCAL_MACHINE)
        return EACCES;
    // The sub-keys and values go with it through the cascading references.
    Statement erase(db, "DELETE FROM reg_key WHERE id = ?1");
    const int code = erase.Bind(1, Key->Id).Step();
    if (code != SQLITE_DONE)
        return ErrnoOf(code);
    return sqlite3_changes(db) > 0 ? 0 : ENOENT;
}

int TZeltoRegistry_Linux::EnumKeys(const TZeltoRegistryKey* Key, std::vector<std::string>* Names) {
    if (Names == nullptr)
        return EINVAL;
    Names->clear();
    const int result = CheckKey(Key, ZREG_KEY_ENUMERATE_SUB_KEYS);
    if (result != 0)
        return result;
    Statement query(db, "SELECT name FROM reg_key WHERE parent = ?1 ORDER BY name");
    query.Bind(1, Key->Id);
    int code = 0;
    while ((code = query.Step()) == SQLITE_ROW)
        Names->push_back(query.Text(0));
    return ErrnoOf(code);
}

int TZeltoRegistry_Linux::EnumValues(const TZeltoRegistryKey* Key, std::vector<TZeltoRegistryValue>* Values) {
    if (Values == nullptr)
        return EINVAL;
    Values->clear();
    const int result = CheckKey(Key, ZREG_KEY_QUERY_VALUE);
    if (result != 0)
        return result;
    Statement query(db, "SELECT name, type, data FROM reg_value WHERE key = ?1 ORDER BY id");
    query.Bind(1, Key->Id);
    int code = 0;
    while ((code = query.Step()) == SQLITE_ROW)
        Values->push_back({query.Text(0), static_cast<uint32_t>(query.Int(1)), query.Blob(2)});
    return ErrnoOf(code);
}
