// The settings store's registry model on a real SQLite file: names, types and exact bytes, the key
// tree, access rights, locking, concurrent writers, and files that are not a store.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildWait.h"
#include "Linux/TZeltoRegistry_Linux.h"
#include "TZeltoStopwatch.h"
#include "TestZeltoHome.h"

using namespace std::string_literals;

namespace {

// A key that closes itself.
struct KeyDeleter {
    // A key can only be closed through the registry object that opened it, so that object must
    // outlive the Key holding it.
    TZeltoRegistry_Linux* registry;
    void operator()(TZeltoRegistryKey* key) const { registry->CloseKey(key); }
};
using Key = std::unique_ptr<TZeltoRegistryKey, KeyDeleter>;

// Creates or opens a key with the given rights and root. A failure is reported with the path, and
// the returned Key may then hold null.
Key Create(TZeltoRegistry_Linux& reg, const char* path, uint32_t access = ZREG_KEY_ALL_ACCESS,
           uint32_t root = ZREG_HKEY_LOCAL_MACHINE) {
    TZeltoRegistryKey* key = nullptr;
    EXPECT_EQ(reg.CreateKey(root, path, access, &key), 0) << path;
    return Key(key, KeyDeleter{&reg});
}

// Opens a key for reading only to learn the result code, then closes it whatever that result was.
int OpenResult(TZeltoRegistry_Linux& reg, const char* path, uint32_t root = ZREG_HKEY_LOCAL_MACHINE) {
    TZeltoRegistryKey* key = nullptr;
    const int result = reg.OpenKey(root, path, ZREG_KEY_READ, &key);
    reg.CloseKey(key);
    return result;
}

// Two calls: the first, with no buffer, learns the length, and the second copies the bytes.
// "<missing>" is returned only when the value cannot be found, which keeps it apart from an empty
// value "".
std::string Query(TZeltoRegistry_Linux& reg, const TZeltoRegistryKey* key, const char* name,
                  uint32_t* type = nullptr) {
    uint32_t len = 0;
    if (reg.QueryValue(key, name, type, nullptr, &len) != 0)
        return "<missing>";
    std::string data(len, '\0');
    EXPECT_EQ(reg.QueryValue(key, name, type, data.data(), &len), 0);
    return data;
}

// The string's own size is passed, so embedded zeros, and a missing final zero, reach the store
// exactly as written.
int Set(TZeltoRegistry_Linux& reg, const TZeltoRegistryKey* key, const char* name, uint32_t type,
        const std::string& data) {
    return reg.SetValue(key, name, type, data.data(), static_cast<uint32_t>(data.size()));
}

}  // namespace

// The store file is registry.db in the data home. A failed open returns ENOENT, and the first
// CreateKey makes the file.
TEST(TZeltoRegistry, LivesInTheDataHome) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    EXPECT_EQ(reg.FileName(), home / "registry.db");
    EXPECT_EQ(OpenResult(reg, "SOFTWARE"), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(reg.FileName()));  // looking creates nothing
    Create(reg, "SOFTWARE");
    EXPECT_TRUE(std::filesystem::exists(reg.FileName()));
}

// Key and value names match without regard to case. The second spelling reaches the same key Id,
// and enumeration reports the spelling used first.
TEST(TZeltoRegistry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Key first = Create(reg, "SOFTWARE\\Zelto\\Kavix");
    Key again = Create(reg, "software\\ZELTO\\kavix");
    EXPECT_EQ(first->Id, again->Id);
    std::vector<std::string> names;
    EXPECT_EQ(reg.EnumKeys(Create(reg, "SOFTWARE").get(), &names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Zelto"});

    // Writing "APPPATH" replaces the value created as "AppPath" rather than adding a second one.
    EXPECT_EQ(Set(reg, first.get(), "AppPath", ZREG_SZ, "a\0"s), 0);
    EXPECT_EQ(Set(reg, again.get(), "APPPATH", ZREG_SZ, "b\0"s), 0);
    EXPECT_EQ(Query(reg, first.get(), "appPATH"), "b\0"s);
    std::vector<TZeltoRegistryValue> values;
    EXPECT_EQ(reg.EnumValues(first.get(), &values), 0);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].Name, "AppPath");
}

TEST(TZeltoRegistry, ValuesKeepTheirTypeAndExactBytes) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Key key = Create(reg, "SOFTWARE\\Zelto\\Kavix");
    struct Case {
        const char* name;
        uint32_t type;
        std::string data;
    };
    // The cases cover a one-byte DWORD, a type number the store has no name for, and the empty
    // name used for a key's default value. None of these is reshaped on the way back.
    const Case cases[] = {
        {"text", ZREG_SZ, "C:\\Zelto\\Kavix\0"s},
        {"text without its zero", ZREG_SZ, "abc"},
        {"bytes", ZREG_BINARY, "\0\x01\xff\0\x80"s},
        {"empty", ZREG_BINARY, ""},
        {"number", ZREG_DWORD, "\xfd\xff\xff\xff"},
        {"short number", ZREG_DWORD, "\x07"},
        {"other type", 7, "a\0b\0\0"s},
        {"", ZREG_SZ, "default value\0"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Set(reg, key.get(), c.name, c.type, c.data), 0) << c.name;
    for (const Case& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(Query(reg, key.get(), c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    std::vector<TZeltoRegistryValue> values;
    EXPECT_EQ(reg.EnumValues(key.get(), &values), 0);
    ASSERT_EQ(values.size(), std::size(cases));
    for (size_t i = 0; i < values.size(); i++)
        EXPECT_EQ(values[i].Name, cases[i].name);  // in order of creation
}

// A buffer that is too short gets EOVERFLOW and the needed length, and its contents are not
// touched. A buffer without a length is EINVAL, while no buffer and no length only checks that the
// value exists.
TEST(TZeltoRegistry, QueryIntoAShortBufferCopiesNothing) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Key key = Create(reg, "K");
    ASSERT_EQ(Set(reg, key.get(), "v", ZREG_BINARY, "12345678"), 0);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    uint32_t len = sizeof(buffer);
    EXPECT_EQ(reg.QueryValue(key.get(), "v", nullptr, buffer, &len), EOVERFLOW);
    EXPECT_EQ(len, 8u);  // the size it needs
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    EXPECT_EQ(reg.QueryValue(key.get(), "v", nullptr, buffer, nullptr), EINVAL);
    EXPECT_EQ(reg.QueryValue(key.get(), "v", nullptr, nullptr, nullptr), 0);  // it exists
    EXPECT_EQ(reg.QueryValue(key.get(), "missing", nullptr, nullptr, &len), ENOENT);
}

// Creating A\B\C also creates A and A\B. The same path under the current-user root is a separate
// tree, and a root other than these two is rejected.
TEST(TZeltoRegistry, CreatingAKeyCreatesItsParentsUnderItsRoot) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Create(reg, "A\\B\\C");
    EXPECT_EQ(OpenResult(reg, "A"), 0);
    EXPECT_EQ(OpenResult(reg, "a\\b"), 0);
    EXPECT_EQ(OpenResult(reg, "A\\\\B\\C\\"), 0);  // empty levels are no levels
    EXPECT_EQ(OpenResult(reg, "A\\C"), ENOENT);
    EXPECT_EQ(OpenResult(reg, "A", ZREG_HKEY_CURRENT_USER), ENOENT);
    EXPECT_EQ(OpenResult(reg, "A", 0x80000003u), EINVAL);
    // A 256-character level and a name with a line break are both rejected with EINVAL, and so is
    // a value name one character past ZREG_MAX_VALUE_NAME.
    EXPECT_EQ(OpenResult(reg, ("A\\" + std::string(256, 'n')).c_str()), EINVAL);
    EXPECT_EQ(OpenResult(reg, "A\\line\nbreak"), EINVAL);
    Key key = Create(reg, "A");
    EXPECT_EQ(Set(reg, key.get(), std::string(ZREG_MAX_VALUE_NAME + 1, 'v').c_str(), ZREG_SZ, "x"), EINVAL);
}

// Rights belong to the handle, not to the key. A read-only handle to the same key can read, but it
// cannot write or delete.
TEST(TZeltoRegistry, AccessRightsOfAnOpenedKey) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Key writable = Create(reg, "SOFTWARE\\Zelto", ZREG_KEY_READ_WRITE | ZREG_KEY_WOW64_32KEY);
    ASSERT_EQ(Set(reg, writable.get(), "v", ZREG_SZ, "1"), 0);
    Key readOnly = Create(reg, "SOFTWARE\\Zelto", ZREG_KEY_READ);
    EXPECT_EQ(readOnly->Id, writable->Id);  // the 32-bit view is the same key
    EXPECT_EQ(Query(reg, readOnly.get(), "v"), "1");
    EXPECT_EQ(Set(reg, readOnly.get(), "v", ZREG_SZ, "2"), EACCES);
    EXPECT_EQ(reg.DeleteValue(readOnly.get(), "v"), EACCES);
    EXPECT_EQ(reg.DeleteKey(readOnly.get()), EACCES);
    EXPECT_EQ(reg.DeleteKey(writable.get()), EACCES);  // deleting takes the delete right
    EXPECT_EQ(Query(reg, writable.get(), "v"), "1");
}

// Deleting a key removes its whole subtree with its values. Handles still open on deleted keys
// then get ENOENT for every operation.
TEST(TZeltoRegistry, DeletingAKeyTakesItsTreeAndItsHandleStopsWorking) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Key parent = Create(reg, "P");
    Key child = Create(reg, "P\\C\\D");
    ASSERT_EQ(Set(reg, child.get(), "v", ZREG_SZ, "1"), 0);
    EXPECT_EQ(reg.DeleteKey(parent.get()), 0);
    EXPECT_EQ(OpenResult(reg, "P"), ENOENT);
    EXPECT_EQ(OpenResult(reg, "P\\C\\D"), ENOENT);
    EXPECT_EQ(Set(reg, child.get(), "v", ZREG_SZ, "2"), ENOENT);
    EXPECT_EQ(Query(reg, child.get(), "v"), "<missing>");
    std::vector<std::string> names;
    EXPECT_EQ(reg.EnumKeys(parent.get(), &names), ENOENT);
    EXPECT_EQ(reg.DeleteKey(parent.get()), ENOENT);
    EXPECT_EQ(reg.DeleteKey(Create(reg, "").get()), EACCES);  // a root stays

    // Re-creating the path gives a new Id and no old values, so the stale handle "child" cannot
    // reach the new key.
    Key again = Create(reg, "P\\C\\D");
    EXPECT_NE(again->Id, child->Id);
    EXPECT_EQ(Query(reg, again.get(), "v"), "<missing>");
    ASSERT_EQ(Set(reg, again.get(), "v", ZREG_SZ, "3"), 0);
    // Value names are matched without regard to case when deleting too. Deleting again gives
    // ENOENT.
    EXPECT_EQ(reg.DeleteValue(again.get(), "V"), 0);
    EXPECT_EQ(reg.DeleteValue(again.get(), "v"), ENOENT);
}

// Rollback drops what was written since Begin. A nested Begin joins the outer transaction, so its
// Commit does not end it: "b", written afterwards, is saved only by the outer Commit.
TEST(TZeltoRegistry, ATransactionWritesAllOrNothing) {
    TestZeltoHome home;
    TZeltoRegistry_Linux reg;
    Key key = Create(reg, "T");
    ASSERT_EQ(reg.Begin(), 0);
    Set(reg, key.get(), "a", ZREG_SZ, "1");
    ASSERT_EQ(reg.Rollback(), 0);
    EXPECT_EQ(Query(reg, key.get(), "a"), "<missing>");
    ASSERT_EQ(reg.Begin(), 0);
    ASSERT_EQ(reg.Begin(), 0);  // joins the outer one
    Set(reg, key.get(), "a", ZREG_SZ, "1");
    EXPECT_EQ(reg.Commit(), 0);
    Set(reg, key.get(), "b", ZREG_SZ, "2");
    EXPECT_EQ(reg.Commit(), 0);
    // With no transaction open, Commit gives EINVAL.
    EXPECT_EQ(reg.Commit(), EINVAL);
    // A separate registry object sees both values, which shows they reached the file.
    TZeltoRegistry_Linux other;
    Key seen = Create(other, "T");
    EXPECT_EQ(Query(other, seen.get(), "a") + Query(other, seen.get(), "b"), "12");
}

// An open transaction in one object holds the write lock. Another writer waits its BusyTimeoutMs
// of 20 ms and then gets EBUSY.
TEST(TZeltoRegistry, AWriterLockedOutPastTheTimeOutFailsAndLaterSucceeds) {
    TestZeltoHome home;
    TZeltoRegistry_Linux holder;
    TZeltoRegistry_Linux waiter;
    waiter.BusyTimeoutMs = 20;
    Key held = Create(holder, "K");
    Key waiting = Create(waiter, "K");
    ASSERT_EQ(holder.Begin(), 0);
    ASSERT_EQ(Set(holder, held.get(), "a", ZREG_SZ, "1"), 0);
    EXPECT_EQ(Set(waiter, waiting.get(), "b", ZREG_SZ, "2"), EBUSY);
    EXPECT_EQ(Query(waiter, waiting.get(), "a"),
              "<missing>");  // readers go on, and see only what is committed
    ASSERT_EQ(holder.Commit(), 0);
    EXPECT_EQ(Set(waiter, waiting.get(), "b", ZREG_SZ, "2"), 0);
    EXPECT_EQ(Query(waiter, waiting.get(), "a"), "1");
}

// A budget bounds every wait together: once it is spent, a store another program holds fails at
// once instead of after each wait's own time-out.
TEST(TZeltoRegistry, WaitBudgetBoundsAllWaitsTogether) {
    TestZeltoHome home;
    TZeltoRegistry_Linux holder;
    TZeltoRegistry_Linux waiter;
    Key held = Create(holder, "K");
    Key waiting = Create(waiter, "K");
    // One budget of 300 ms is shared by all of this object's waits for the lock.
    waiter.SetWaitBudget(300);
    ASSERT_EQ(holder.Begin(), 0);
    TZeltoStopwatch clock;
    clock.Start();
    EXPECT_EQ(Set(waiter, waiting.get(), "a", ZREG_SZ, "1"), EBUSY);
    // The first write waits out about the whole budget; 250 leaves room for timer slack.
    EXPECT_GE(clock.GetElapsed(), 250u);
    // The budget is already spent, so this write fails without waiting again.
    EXPECT_EQ(Set(waiter, waiting.get(), "b", ZREG_SZ, "2"), EBUSY);
    EXPECT_LT(clock.GetElapsed(), 2000u);  // each wait's own 5 s would make 10
    ASSERT_EQ(holder.Commit(), 0);
    EXPECT_EQ(Set(waiter, waiting.get(), "b", ZREG_SZ, "2"), 0);  // a free store needs no wait
}

namespace {

// One of two processes writing into the same key at once: its own values and a shared one.
int WriteConcurrently(int writer, int count) {
    // Returns 2 if the key cannot be made, 1 if any write failed, and 0 otherwise, for use as a
    // child's exit status.
    TZeltoRegistry_Linux reg;
    TZeltoRegistryKey* key = nullptr;
    if (reg.CreateKey(ZREG_HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelto\\Kavix\\Log", ZREG_KEY_READ_WRITE, &key) != 0)
        return 2;
    int failures = 0;
    for (int32_t i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "w%d_%d", writer, static_cast<int>(i));
        failures += reg.SetValue(key, name, ZREG_DWORD, &i, sizeof(i)) != 0;
        // Each writer overwrites "Shared" with writer*100000+i, so its final value shows whose
        // write landed last. Writer 1's last value is 100149.
        const int32_t mark = writer * 100000 + i;
        failures += reg.SetValue(key, "Shared", ZREG_DWORD, &mark, sizeof(mark)) != 0;
    }
    reg.CloseKey(key);
    return failures == 0 ? 0 : 1;
}

}  // namespace

TEST(TZeltoRegistry, TwoProcessesWritingTheSameKeyLoseNothing) {
    TestZeltoHome home;
    constexpr int kCount = 150;
    int start[2];
    // The children block reading this pipe. They are only released when every write end is closed
    // and the read returns end-of-file.
    ASSERT_EQ(pipe(start), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            // The child closes its own copy of the write end. Otherwise its read would never see
            // end-of-file and it would hang.
            close(start[1]);
            char go = 0;
            // Both wait here until the pipe closes, so that they also race to make the store.
            const ssize_t ignored = read(start[0], &go, 1);
            (void)ignored;
            // _exit ends the child with the writer's status without running the test framework's
            // exit handlers inside the child.
            _exit(WriteConcurrently(w, kCount));
        }
    }
    // Closing both ends in the parent releases the two children at once.
    close(start[0]);
    close(start[1]);
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(WaitChild(pid, status), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    TZeltoRegistry_Linux reg;
    Key key = Create(reg, "SOFTWARE\\Zelto\\Kavix\\Log", ZREG_KEY_READ);
    std::vector<TZeltoRegistryValue> values;
    ASSERT_EQ(reg.EnumValues(key.get(), &values), 0);
    // 150 own values per writer, plus the one "Shared", makes 301.
    EXPECT_EQ(values.size(), 2u * kCount + 1);
    for (int w = 0; w < 2; w++) {
        for (int32_t i = 0; i < kCount; i++) {
            const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            EXPECT_EQ(Query(reg, key.get(), name.c_str()), std::string(reinterpret_cast<const char*>(&i), 4))
                << name;
        }
    }
    int32_t shared = 0;
    const std::string last = Query(reg, key.get(), "Shared");
    ASSERT_EQ(last.size(), 4u);
    std::memcpy(&shared, last.data(), 4);
    EXPECT_TRUE(shared == kCount - 1 || shared == 100000 + kCount - 1) << shared;  // one writer's last
}

namespace {

// The bytes of a valid SQLite database that some other program made.
std::string ForeignDatabase() {
    // A separate scratch home keeps this database out of the folder the calling test inspects.
    TestZeltoHome scratch;
    const std::string file = scratch / "other.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return FileContent(file);
}

}  // namespace

// Three kinds of files that are not a store: plain text, a SQLite header followed by junk pages,
// and a valid database with other tables. Opening, creating and Begin all give EIO, and the key
// stays null.
TEST(TZeltoRegistry, AFileThatIsNoStoreIsLeftUntouched) {
    const std::string page(4096, 'x');
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"text", "[GERAL]\nAppPath=/x\n" + page},
        {"damaged header", "SQLite format 3\0"s + page},
        {"another program's database", ForeignDatabase()},
    };
    for (const Case& c : cases) {
        TestZeltoHome home;
        const std::string file = home.File("registry.db", c.content);
        TZeltoRegistry_Linux reg;
        TZeltoRegistryKey* key = nullptr;
        EXPECT_EQ(reg.CreateKey(ZREG_HKEY_LOCAL_MACHINE, "SOFTWARE", ZREG_KEY_ALL_ACCESS, &key), EIO)
            << c.name;
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(reg.OpenKey(ZREG_HKEY_LOCAL_MACHINE, "", ZREG_KEY_READ, &key), EIO) << c.name;
        EXPECT_EQ(reg.Begin(), EIO) << c.name;
        // The file keeps its bytes, and the listing below shows that no other file was created
        // beside it.
        EXPECT_EQ(FileContent(file), c.content) << c.name;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(home.path))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"registry.db"}) << c.name;
    }
}

// The store path given to the constructor lies under a plain file, so the store cannot be made.
// CreateKey then returns EACCES, as for a denied key, and leaves the key null.
TEST(TZeltoRegistry, AStoreThatCannotBeMadeFailsLikeADeniedKey) {
    TestZeltoHome home;
    const std::string blocker = home.File("file", "not a folder");
    TZeltoRegistry_Linux reg((blocker + "/registry.db").c_str());
    TZeltoRegistryKey* key = nullptr;
    EXPECT_EQ(reg.CreateKey(ZREG_HKEY_LOCAL_MACHINE, "SOFTWARE", ZREG_KEY_ALL_ACCESS, &key), EACCES);
    EXPECT_EQ(key, nullptr);
}
