// The grouped value store over both stores: the application's key layout, the group rules, how each
// store turns values into bytes and back, and how a store that cannot be used fails.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "Linux/TZeltoRegistry_Linux.h"
#include "TZeltoRegedit.h"
#include "TZeltoRotPadroes.h"
#include "TestLogCapture.h"
#include "TestZeltoHome.h"

using namespace std::string_literals;

namespace {

// Host-order bytes of a 32-bit number, which is how a ZREG_DWORD value is expected to sit in the
// settings store. On a little-endian machine, 1 becomes "\x01\0\0\0".
std::string Bytes(int32_t number) {
    return std::string(reinterpret_cast<const char*>(&number), sizeof(number));
}

}  // namespace

// With the registry-type store, the default group's values live in the application's base key and
// each registered group gets a subkey named after its group name.
TEST(TZeltoRegedit, ApplicationStoreUsesOneKeyPerGroup) {
    TestZeltoHome home;
    home.UseIdentity(REG_STORE_REGISTRY);
    TZeltoRegedit store;
    EXPECT_EQ(store.OpenDefaultApp(nullptr), 1);
    EXPECT_STREQ(store.GetPath(), "SOFTWARE\\Zelto\\Kavix");
    // Registering group 1 succeeds. A second registration of the same number also returns 1, and
    // GetGrupo below shows which name was kept.
    EXPECT_EQ(store.SetGrupoName(1, "Log", ZREG_KEY_WOW64_32KEY), 1);
    EXPECT_EQ(store.SetGrupoName(1, "Other", 0), 1);  // the first name stays
    EXPECT_STREQ(store.GetGrupo(1, 0)->DescGrupo.GetText(), "Log");

    const int32_t one = 1;
    EXPECT_EQ(store.SetValue("LOG_Enabled", 1, ZREG_DWORD, &one, sizeof(one)), 1);
    EXPECT_EQ(store.SetValue("AppPath", REG_GROUP_DEFAULT, ZREG_SZ, "/x", 3), 1);
    EXPECT_EQ(store.SetValue("Stray", 7, ZREG_SZ, "y", 2), 1);  // unregistered: the default group
    // Stored reads the raw bytes under a key path and value name, so group 1's value is found
    // under the "\Log" subkey.
    EXPECT_EQ(TestZeltoHome::Stored("SOFTWARE\\Zelto\\Kavix\\Log", "LOG_Enabled"), Bytes(1));
    // The length given was 3, so the zero after "/x" is part of the stored bytes.
    EXPECT_EQ(TestZeltoHome::Stored("SOFTWARE\\Zelto\\Kavix", "AppPath"), "/x\0"s);
    EXPECT_EQ(TestZeltoHome::Stored("SOFTWARE\\Zelto\\Kavix", "Stray"), "y\0"s);

    // A name passed to OpenDefaultApp is appended as one more level below the application's path.
    TZeltoRegedit sub;
    sub.OpenDefaultApp("Captura");
    EXPECT_STREQ(sub.GetPath(), "SOFTWARE\\Zelto\\Kavix\\Captura");
}

// For both store kinds, a missing value makes either query form return 0 and leaves the caller's
// output exactly as it was. An empty binary value still counts as found, with length 0.
TEST(TZeltoRegedit, QueryLeavesTheOutputAloneWhenThereIsNothing) {
    TestZeltoHome home;
    for (uint32_t storeType : {REG_STORE_REGISTRY, REG_STORE_FILE}) {
        SCOPED_TRACE(storeType);
        home.UseIdentity(static_cast<int>(storeType));
        TZeltoRegedit store;
        store.OpenDefaultApp(nullptr);
        // The output is filled beforehand so that an untouched result can be told apart from one
        // that was cleared.
        TZeltoMemory out;
        out.Add("kept");
        int32_t number = 42;
        uint32_t len = sizeof(number);
        EXPECT_EQ(store.QueryValue("missing", REG_GROUP_DEFAULT, &out), 0);
        EXPECT_EQ(store.QueryValue("missing", REG_GROUP_DEFAULT, ZREG_DWORD, &number, &len), 0);
        EXPECT_STREQ(out.GetText(), "kept");
        EXPECT_EQ(number, 42);

        ASSERT_EQ(store.SetValue("Empty", REG_GROUP_DEFAULT, ZREG_BINARY, "", 0), 1);
        EXPECT_EQ(store.QueryValue("Empty", REG_GROUP_DEFAULT, &out), 1);
        EXPECT_EQ(out.LenFileData, 0u);
        TZeltoMemory value;
        value.Add("ab\0c", 4);
        // This SetValue overload takes its bytes and length from the memory object, here 4 bytes
        // with a zero inside.
        ASSERT_EQ(store.SetValue("Buffer", REG_GROUP_DEFAULT, &value), 1);
        EXPECT_EQ(store.QueryValue("Buffer", REG_GROUP_DEFAULT, &out), 1);
        // The settings store keeps every byte; the file store keeps a text, cut at its zero.
        EXPECT_EQ(std::string(out.GetText(), out.LenFileData),
                  storeType == REG_STORE_REGISTRY ? "ab\0c"s : "ab");
    }
}

// The file store writes a text conf file. The default group goes under [GERAL], and every other
// group goes under a section named by its registered group name. Numbers are written in decimal.
TEST(TZeltoRegedit, FileStoreKeepsTextInAConfFile) {
    TestZeltoHome home;
    home.UseIdentity(REG_STORE_FILE);
    TZeltoRegedit store;
    store.OpenDefaultApp(nullptr);
    const std::string file = home / "Kavix/Kavix.conf";
    EXPECT_EQ(store.GetPath(), file);
    store.SetGrupoName(2, "Except", 0);
    const int32_t level = -3;
    EXPECT_EQ(store.SetValue("RTC_TimeZone_Hour", REG_GROUP_DEFAULT, ZREG_DWORD, &level, sizeof(level)), 1);
    // The 9 bytes hold a zero after "cut", so the text ends there and the file receives only
    // "cut".
    EXPECT_EQ(store.SetValue("EXC_Text", 2, ZREG_SZ, "cut\0here", 9), 1);
    EXPECT_EQ(store.SetValue("Unbounded", 2, ZREG_BINARY, "abcdef", 3), 1);  // never past the length
    EXPECT_EQ(FileContent(file), "[GERAL]\nRTC_TimeZone_Hour=-3\n\n[Except]\nEXC_Text=cut\nUnbounded=abc\n");

    struct Case {
        const char* text;
        int32_t number;
    };
    // Text read back as ZREG_DWORD: leading spaces are skipped and digits are read up to the first
    // non-digit, so " 12abc" gives 12. No digits gives 0, and out-of-range values clamp to the
    // int32 limits.
    const Case cases[] = {
        {"-3", -3}, {" 12abc", 12}, {"x", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) {
        ASSERT_EQ(store.SetValue("N", REG_GROUP_DEFAULT, ZREG_SZ, c.text,
                                 static_cast<uint32_t>(strlen(c.text) + 1)),
                  1);
        // The buffer starts at 7, so the 0 expected for "x" proves that the query wrote it.
        int32_t number = 7;
        uint32_t len = sizeof(number);
        EXPECT_EQ(store.QueryValue("N", REG_GROUP_DEFAULT, ZREG_DWORD, &number, &len), 1);
        EXPECT_EQ(number, c.number) << c.text;
    }
    // "cut" plus its zero needs 4 bytes. A 2-byte buffer makes the query return 0 and leaves the
    // buffer untouched.
    char shortBuffer[2] = {'x', 'x'};
    uint32_t len = sizeof(shortBuffer);
    EXPECT_EQ(store.QueryValue("EXC_Text", 2, ZREG_SZ, shortBuffer, &len), 0);
    EXPECT_EQ(shortBuffer[0], 'x');

    // A second store object reads what the first one wrote.
    TZeltoRegedit again;
    again.OpenDefaultApp(nullptr);
    // Group 2 must be registered under the same name in the new object, or its [Except] section is
    // not found.
    again.SetGrupoName(2, "Except", 0);
    TZeltoMemory out;
    EXPECT_EQ(again.QueryValue("EXC_Text", 2, &out), 1);
    EXPECT_STREQ(out.GetText(), "cut");
}

// Under the current-user root, the file store puts a folder named after the user between the base
// folder and the conf file. Without a product name, the file is named "Unknow.conf".
TEST(TZeltoRegedit, FileStoreOfTheCurrentUserHasAFolderOfItsOwn) {
    TestZeltoHome home;
    TZeltoRegedit store;
    store.RegKeyType = ZREG_HKEY_CURRENT_USER;
    store.Open(REG_STORE_FILE, home.path.c_str(), "Product", nullptr, 0);
    EXPECT_EQ(store.GetPath(), home.path + "/" + ZTRP.myPC_UserName() + "/Product.conf");
    store.Open(REG_STORE_FILE, home.path.c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(store.GetPath(), home.path + "/" + ZTRP.myPC_UserName() + "/Unknow.conf");
}

// Two ways the registry store can fail to open. In each, group registration returns 0 and SetValue
// and QueryValue return 0, while the log carries the failed open with the key path and flags.
TEST(TZeltoRegedit, AStoreThatCannotBeOpenedFailsEveryGroupAndLogsWhy) {
    TestZeltoHome home;
    struct Case {
        const char* name;
        std::string dataHome;
    };
    const Case cases[] = {
        {"a folder that cannot be made", home.File("file", "") + "/sub"},
        {"a file that is not a store", home.path},
    };
    // This file is made in the home folder itself, which is the data home of the second case.
    home.File("registry.db", "not a database");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ZELTO_HOME picks the data home the store is placed in, replacing any earlier value.
        setenv("ZELTO_HOME", c.dataHome.c_str(), 1);
        TestLogCapture log;
        TZeltoRegedit store;
        store.Open(REG_STORE_REGISTRY, nullptr, "Kavix", nullptr, 1);
        EXPECT_EQ(store.SetGrupoName(1, "Log", ZREG_KEY_WOW64_32KEY), 0);
        EXPECT_NE(store.GetGrupo(1, 0), nullptr);  // registered, without a key
        const int32_t one = 1;
        uint32_t len = sizeof(one);
        int32_t number = 0;
        EXPECT_EQ(store.SetValue("LOG_Enabled", 1, ZREG_DWORD, &one, sizeof(one)), 0);
        EXPECT_EQ(store.QueryValue("LOG_Enabled", 1, ZREG_DWORD, &number, &len), 0);
        EXPECT_TRUE(log.Contains("Falha no RegOpenKeyEx, RegKeyType=[0x80000002] resultTmp=["));
        EXPECT_TRUE(
            log.Contains("RegNameGrupo=[SOFTWARE\\Zelto\\Kavix\\Log] PermissionOptions=[0x2001F] "
                         "ExtraOptions=[0x200] error=[0x"));
    }
    // The file that is not a database keeps every byte it had.
    EXPECT_EQ(FileContent(home / "registry.db"), "not a database");
}
