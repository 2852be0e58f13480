// The settings store: one value written and read through the registry layer, against the same
// statement on a bare SQLite connection with the same journal settings (the floor any layer over
// SQLite can reach); and loading the whole application configuration, as start-up does.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "Linux/TZeltoRegistry_Linux.h"
#include "TZeltoAppConfig.h"
#include "TZeltoRotPadroes.h"

namespace {

// A fresh data home for one benchmark, removed afterwards.
class BenchHome {
  public:
    BenchHome() {
        char pattern[] = "/tmp/zelto-bench-XXXXXX";
        path = mkdtemp(pattern);
        setenv("ZELTO_HOME", path.c_str(), 1);
    }
    ~BenchHome() { std::filesystem::remove_all(path); }
    std::string path;
};

// The log group's key in a fresh store.
struct LogKey {
    LogKey() {
        reg.CreateKey(ZREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto\\Kavix\\Log", ZREG_KEY_READ_WRITE, &key);
    }
    ~LogKey() { reg.CloseKey(key); }
    BenchHome home;
    TZeltoRegistry_Linux reg;
    TZeltoRegistryKey* key = nullptr;
};

void BM_Registry_SetValue(benchmark::State& state) {
    LogKey log;
    int32_t value = 0;
    for (auto _ : state) {
        value++;
        benchmark::DoNotOptimize(log.reg.SetValue(log.key, "LOG_Level", ZREG_DWORD, &value, sizeof(value)));
    }
}

void BM_Registry_QueryValue(benchmark::State& state) {
    LogKey log;
    int32_t value = 7;
    log.reg.SetValue(log.key, "LOG_Level", ZREG_DWORD, &value, sizeof(value));
    for (auto _ : state) {
        uint32_t len = sizeof(value);
        benchmark::DoNotOptimize(log.reg.QueryValue(log.key, "LOG_Level", nullptr, &value, &len));
    }
}

// The bare connection: same file settings, one table keyed like the store's values.
sqlite3* OpenBare(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE v(key INTEGER, name TEXT COLLATE NOCASE, type INTEGER, data BLOB,"
                 " UNIQUE(key, name));",
                 nullptr, nullptr, nullptr);
    return db;
}

void BM_SqliteReference_SetValue(benchmark::State& state) {
    BenchHome home;
    sqlite3* db = OpenBare(home.path + "/bare.db");
    int32_t value = 0;
    for (auto _ : state) {
        value++;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO v VALUES(1, ?1, 4, ?2) ON CONFLICT(key, name) DO UPDATE SET data = "
                           "excluded.data",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, "LOG_Level", -1, SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, &value, sizeof(value), SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(stmt));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

void BM_SqliteReference_QueryValue(benchmark::State& state) {
    BenchHome home;
    sqlite3* db = OpenBare(home.path + "/bare.db");
    sqlite3_exec(db, "INSERT INTO v VALUES(1, 'LOG_Level', 4, x'07000000')", nullptr, nullptr, nullptr);
    int32_t value = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT type, data FROM v WHERE key = 1 AND name = ?1", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, "LOG_Level", -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            std::memcpy(&value, sqlite3_column_blob(stmt, 1), sizeof(value));
        benchmark::DoNotOptimize(value);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

// Start-up's configuration stage on a store that holds every setting already.
void BM_AppConfig_Load(benchmark::State& state) {
    BenchHome home;
    ZTRP.myAPP_ModulePath = home.path.c_str();
    ZTRP.myAPP_ProductName = "Kavix";
    ZTRP.myAPP_ModuleRegName = "Kavix";
    ZTRP.myAPP_ConfigStore = 1;
    delete new TZeltoAppConfig;  // the first run writes the defaults
    for (auto _ : state) {
        TZeltoAppConfig config;
        benchmark::DoNotOptimize(config.InitResult);
    }
}

}  // namespace

BENCHMARK(BM_Registry_SetValue);
BENCHMARK(BM_SqliteReference_SetValue);
BENCHMARK(BM_Registry_QueryValue);
BENCHMARK(BM_SqliteReference_QueryValue);
BENCHMARK(BM_AppConfig_Load)->Unit(benchmark::kMillisecond);
