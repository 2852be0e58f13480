// The typed configuration on a real settings store: the first run, stored values and their form,
// values of unexpected type, getters and setters, the save masks, and the debug log it switches on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "TZeltoAppConfig.h"
#include "TestZeltoHome.h"

using namespace std::string_literals;

namespace {

// The settings store's key paths, one per group; the tests read and write values under them
// directly with TestZeltoHome, bypassing the configuration.
constexpr const char* kGeneral = "SOFTWARE\\Zelto\\Kavix";
constexpr const char* kLog = "SOFTWARE\\Zelto\\Kavix\\Log";
constexpr const char* kExcept = "SOFTWARE\\Zelto\\Kavix\\Except";
constexpr const char* kProgram = "SOFTWARE\\Zelto\\Kavix\\Captura";
constexpr const char* kWeb = "SOFTWARE\\Zelto\\Kavix\\WebInfo";

// The number's four bytes in host order, the form a DWORD value is stored in; stored values are
// compared with it byte for byte, so on a little-endian host Bytes(500) is F4 01 00 00.
std::string Bytes(uint32_t number) {
    return std::string(reinterpret_cast<const char*>(&number), sizeof(number));
}

// Group 3's settings: group, name, type, text default, number default and, for PORTA_REDE only,
// the range 1 to 65535 that the out-of-range test relies on (70000, 0 and -1 refused, 65535
// taken).
constexpr TZeltoAppConfigSetting kProgramSettings[] = {
    {3, "PORTA_SERIAL", ZREG_SZ, "", 0},
    {3, "TEMPO_ATUALIZA", ZREG_DWORD, nullptr, 500},
    {3, "PORTA_REDE", ZREG_DWORD, nullptr, 4358, 1, 65535},
};

// A program's configuration as the programs make theirs: the library's groups and a group 3.
class ProgramConfig : public TZeltoAppConfig {
  public:
    // Group 3 joins the library's groups here, which is why the first-run test finds PORTA_SERIAL
    // and TEMPO_ATUALIZA stored and Values lists them.
    ProgramConfig() { AddProgramGroup(3, "Captura", kProgramSettings, std::size(kProgramSettings)); }
};

// The log the configuration may create goes with the test.
struct LogGuard {
    // g_Debug and the log tail are process-wide, and later tests expect g_Debug to be null; each
    // test declares the guard before its configuration, so this runs after the configuration is
    // gone.
    ~LogGuard() {
        delete g_Debug;
        g_Debug = nullptr;
        TZeltoAppConfig::LogTail().Clear();
    }
};

}  // namespace

TEST(TZeltoAppConfigField, KindsAndTheirBytes) {
    TZeltoAppConfigField text(ZREG_SZ, "abc");
    EXPECT_STREQ(text.GetText(), "abc");
    EXPECT_EQ(text.GetLen(), 4u);  // one terminating zero
    // Text data ends at its first zero: "xy\0z" leaves "xy" and a length of 3, its terminator
    // counted.
    EXPECT_EQ(text.SetData("xy\0z", 4), 1);
    EXPECT_STREQ(text.GetText(), "xy");
    EXPECT_EQ(text.GetLen(), 3u);

    // A binary field ignores the text given at construction, starts at length 0 and refuses text
    // through SetValue (0), while raw bytes with a zero inside are kept whole.
    TZeltoAppConfigField bytes(ZREG_BINARY, "ignored");
    EXPECT_EQ(bytes.GetLen(), 0u);  // starts empty
    EXPECT_EQ(bytes.SetValue("x"), 0);
    EXPECT_EQ(bytes.SetData("a\0b", 3), 1);
    EXPECT_EQ(bytes.GetLen(), 3u);

    const int32_t seven = 7;
    TZeltoAppConfigField number(ZREG_DWORD, &seven);
    EXPECT_EQ(number.GetInt(), 7);
    // The given bytes 05 01 are read low first: 0x05 + 0x01 × 256 = 261 = 0x105; the three 0xFF
    // bytes beyond the length are not read.
    EXPECT_EQ(number.SetData("\x05\x01\xff\xff\xff", 2), 1);  // only the bytes given
    EXPECT_EQ(number.GetInt(), 0x105);

    // A type the field does not know takes no data.
    TZeltoAppConfigField unknown(9, "x");
    EXPECT_EQ(unknown.SetData("x", 1), 0);
}

TEST(TZeltoAppConfig, FirstRunWritesEveryDefault) {
    TestZeltoHome home;
    home.UseIdentity();
    ProgramConfig config;
    // InitResult 1 means the store was opened and filled; the no-store test gets 0.
    EXPECT_EQ(config.InitResult, 1);
    EXPECT_EQ(g_Debug, nullptr);  // LOG_Enabled 0: no log
    struct Case {
        const char* key;
        const char* name;
        std::string bytes;
    };
    // Text values are stored with their terminating zero, binary ones as their bytes alone,
    // numbers as four bytes.
    const Case cases[] = {
        {kGeneral, "AppPath", home / "Kavix" + '\0'},
        {kGeneral, "RTC_TimeZone_Hour", Bytes(static_cast<uint32_t>(-3))},
        {kGeneral, "VersionInstall", "1.0.1\0"s},
        {kLog, "LOG_Enabled", Bytes(0)},
        {kLog, "LOG_Level", Bytes(0xF000010F)},
        {kLog, "LOG_TypeOut", Bytes(1)},
        {kLog, "LOG_Flush", Bytes(1)},
        {kLog, "LOG_FilePath", "\0"s},
        {kLog, "LOG_HeadInfo", Bytes(5)},
        {kLog, "LOG_SerPort", Bytes(1)},
        {kExcept, "EXC_ReportEnabled", Bytes(1)},
        {kExcept, "EXC_ReportMemSize", Bytes(10240)},
        {kExcept, "EXC_ReportLevel", Bytes(0xF000010F)},
        {kExcept, "EXC_ReportHeadInfo", Bytes(0x81)},
        {kProgram, "PORTA_SERIAL", "\0"s},
        {kProgram, "TEMPO_ATUALIZA", Bytes(500)},
        {kWeb, "WEB_URL", "http://127.0.0.1:8780/request.php\0"s},
        {kWeb, "WEB_KeyEnvelope", "ZELTO-WEB-KEY-01"},
        {kWeb, "WEB_IVEnvelope", "KAVIX-IV"},
        {kWeb, "WEB_KeyHistory", "HIST-KEY"},
        {kWeb, "WEB_ReportEnabled", Bytes(1)},
        {kWeb, "WEB_TimeoutSec", Bytes(15)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TestZeltoHome::Stored(c.key, c.name), c.bytes) << c.name;
    // Start-up makes the AppPath folder and a LogDesenv folder even when the log is off.
    EXPECT_TRUE(std::filesystem::is_directory(home / "Kavix"));
    EXPECT_TRUE(std::filesystem::is_directory(home / "LogDesenv"));
    // The stored hour offset becomes seconds: -3 × 3600 = -10800.
    EXPECT_EQ(ZTRP.TimeZoneUTC_Sec, -3 * 3600);
}

TEST(TZeltoAppConfig, StoredValuesWinAndKeepTheirForm) {
    TestZeltoHome home;
    home.UseIdentity();
    TestZeltoHome::Store(kGeneral, "AppPath", ZREG_SZ, home / "elsewhere");  // by hand: no zero
    TestZeltoHome::Store(kLog, "LOG_Level", ZREG_DWORD, Bytes(0x1234));
    TestZeltoHome::Store(kLog, "LOG_HeadInfo", ZREG_BINARY, "\x07\x00"s);  // short: read as far as it goes
    TestZeltoHome::Store(kLog, "LOG_SerPort", ZREG_BINARY, "12345678");    // too long: the default again
    // A stored text is read up to its first zero, so the trailing bytes never reach the getter.
    TestZeltoHome::Store(kProgram, "PORTA_SERIAL", ZREG_SZ, "/dev/ttyUSB0\0junk"s);
    ProgramConfig config;
    EXPECT_EQ(config.GetValueText("AppPath"), home / "elsewhere");
    EXPECT_EQ(config.GetValueInt("LOG_Level"), 0x1234);
    EXPECT_EQ(config.GetValueInt("LOG_HeadInfo"), 7);
    EXPECT_EQ(config.GetValueInt("LOG_SerPort"), 1);
    EXPECT_STREQ(config.GetValueText("PORTA_SERIAL"), "/dev/ttyUSB0");
    // The AppPath folder is made from the stored value, not from the default.
    EXPECT_TRUE(std::filesystem::is_directory(home / "elsewhere"));
    // The too-long LOG_SerPort was rewritten with its default at load, before any save.
    EXPECT_EQ(TestZeltoHome::Stored(kLog, "LOG_SerPort"), Bytes(1));

    // Saving puts back the terminating zero the hand-stored AppPath lacked and drops the bytes
    // after PORTA_SERIAL's zero.
    EXPECT_EQ(config.SaveConfig(0), 1);
    EXPECT_EQ(TestZeltoHome::Stored(kGeneral, "AppPath"), home / "elsewhere" + '\0');
    EXPECT_EQ(TestZeltoHome::Stored(kProgram, "PORTA_SERIAL"), "/dev/ttyUSB0\0"s);
}

TEST(TZeltoAppConfig, GettersAndSettersChangeOnlyTheModel) {
    TestZeltoHome home;
    home.UseIdentity();
    ProgramConfig config;
    // An unknown name gives the text "INVALID_FIELD" and the number -1, and GetValueData leaves
    // the caller's length as it was (99).
    EXPECT_STREQ(config.GetValueText("nope"), "INVALID_FIELD");
    EXPECT_EQ(config.GetValueInt("nope"), -1);
    uint32_t len = 99;
    EXPECT_STREQ(config.GetValueData("nope", &len), "INVALID_FIELD");
    EXPECT_EQ(len, 99u);
    EXPECT_STREQ(config.GetValueData("VersionInstall", &len), "1.0.1");
    // The length counts the terminator: "1.0.1" is 5 characters plus 1.
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(config.GetValueInt("log_level"), -1);  // names are exact

    // Setters return 1 only when the field exists and is of the setter's kind; a text field
    // refuses a number.
    EXPECT_EQ(config.SetValueInt("TEMPO_ATUALIZA", 250), 1);
    EXPECT_EQ(config.SetValueInt("PORTA_SERIAL", 250), 0);  // not an integer field
    EXPECT_EQ(config.SetValueText("PORTA_SERIAL", "/dev/ttyS0"), 1);
    EXPECT_EQ(config.SetValueText("nope", "x"), 0);
    EXPECT_EQ(config.GetValueInt("TEMPO_ATUALIZA"), 250);
    EXPECT_STREQ(config.GetValueText("PORTA_SERIAL"), "/dev/ttyS0");
    // Until SaveConfig, the store still holds the default 500.
    EXPECT_EQ(TestZeltoHome::Stored(kProgram, "TEMPO_ATUALIZA"), Bytes(500));
    EXPECT_EQ(config.SaveConfig(3), 1);
    EXPECT_EQ(TestZeltoHome::Stored(kProgram, "TEMPO_ATUALIZA"), Bytes(250));
    EXPECT_EQ(TestZeltoHome::Stored(kProgram, "PORTA_SERIAL"), "/dev/ttyS0\0"s);
}

TEST(TZeltoAppConfig, SaveConfigWritesTheGroupsItsMaskSelects) {
    struct Case {
        int32_t mask;
        bool general, log, except, program;
    };
    // The general group is written under every mask; 0 and 3 write all groups, 2 leaves out the
    // log group, 1 the exception group, and 4 writes the general group alone, not even group 3.
    const Case cases[] = {
        {0, true, true, true, true},  {3, true, true, true, true},    {2, true, false, true, true},
        {1, true, true, false, true}, {4, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        TestZeltoHome home;
        home.UseIdentity();
        ProgramConfig config;
        config.SetValueText("AppPath", "/changed");
        config.SetValueInt("LOG_Level", 77);
        config.SetValueInt("EXC_ReportLevel", 77);
        config.SetValueInt("TEMPO_ATUALIZA", 77);
        EXPECT_EQ(config.SaveConfig(c.mask), 1);
        EXPECT_EQ(TestZeltoHome::Stored(kGeneral, "AppPath") == "/changed\0"s, c.general);
        EXPECT_EQ(TestZeltoHome::Stored(kLog, "LOG_Level") == Bytes(77), c.log);
        EXPECT_EQ(TestZeltoHome::Stored(kExcept, "EXC_ReportLevel") == Bytes(77), c.except);
        EXPECT_EQ(TestZeltoHome::Stored(kProgram, "TEMPO_ATUALIZA") == Bytes(77), c.program);
    }
}

TEST(TZeltoAppConfig, LogEnabledWritesTheLogFileAndTheTail) {
    TestZeltoHome home;
    home.UseIdentity();
    // Stored before the configuration is built, so its start-up reads the log as enabled.
    TestZeltoHome::Store(kLog, "LOG_Enabled", ZREG_DWORD, Bytes(1));
    LogGuard guard;
    {
        // The library's groups alone are enough to open the log; the file is read only after this
        // configuration is gone.
        TZeltoAppConfig config;
        ASSERT_NE(g_Debug, nullptr);
        showDEBUG(DBG_INFO, __FILE__, "test", __LINE__, "a line for both outputs\n");
    }
    const std::string file = home / "Kavix/Log/LNX-X64_Kavix-Captura.log";
    const std::string text = FileContent(file);
    EXPECT_NE(text.find("START THE APPLICATION #####"), std::string::npos) << file;
    // The settings in use are logged, the defaults showing as LOG_HeadInfo 0x5, LOG_TypeOut 0x1
    // and LOG_Level 0xF000010F.
    EXPECT_NE(text.find("Enabled LOG: filePathLog=[" + file +
                        "], LOG_HeadInfo=[0x5], LOG_TypeOut=[0x1], "
                        "LOG_Level=[0xF000010F], LOG_Flush=[1]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("PLATFORM=[X64] myAPP_ModuleName=[Kavix-Captura] myAPP_ModuleRegName=[Kavix]\n"),
              std::string::npos);
    EXPECT_NE(text.find("a line for both outputs"), std::string::npos);
    const std::string tail = TZeltoAppConfig::LogTail().GetText();
    EXPECT_NE(tail.find("a line for both outputs"), std::string::npos);
    // The tail's size comes from EXC_ReportMemSize, whose default is 10240.
    EXPECT_EQ(TZeltoAppConfig::LogTail().MaxSize, 10240u);
}

TEST(TZeltoAppConfig, LogSettingsChooseTheFolderAndTheTail) {
    TestZeltoHome home;
    home.UseIdentity();
    TestZeltoHome::Store(kLog, "LOG_Enabled", ZREG_DWORD, Bytes(1));
    // A folder with a space in its name, made on demand in place of Kavix/Log, which is never
    // created.
    TestZeltoHome::Store(kLog, "LOG_FilePath", ZREG_SZ, home / "my logs/today" + '\0');
    // A report size of 0 turns the in-memory tail off, so it stays empty.
    TestZeltoHome::Store(kExcept, "EXC_ReportMemSize", ZREG_DWORD, Bytes(0));
    LogGuard guard;
    {
        TZeltoAppConfig config;
        showDEBUG(DBG_INFO, __FILE__, "test", __LINE__, "a line\n");
    }
    EXPECT_NE(FileContent(home / "my logs/today/LNX-X64_Kavix-Captura.log").find("a line"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "Kavix/Log"));
    EXPECT_EQ(TZeltoAppConfig::LogTail().LenFileData, 0u);  // no memory output
}

TEST(TZeltoAppConfig, ALogPathTooLongForTheRecordOpensNoFile) {
    TestZeltoHome home;
    home.UseIdentity();
    // Two 120-character components plus the home path: a path longer than the log record holds.
    const std::string folder = home / (std::string(120, 'a') + "/" + std::string(120, 'b'));
    TestZeltoHome::Store(kLog, "LOG_Enabled", ZREG_DWORD, Bytes(1));
    TestZeltoHome::Store(kLog, "LOG_FilePath", ZREG_SZ, folder + '\0');
    LogGuard guard;
    TZeltoAppConfig config;
    ASSERT_NE(g_Debug, nullptr);
    // The folder is made, but no log file is opened inside it or, as checked below, beside it.
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // Cut to fit, the path would have named a file beside the folder.
    const auto parent = std::filesystem::path(folder).parent_path();
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(parent), std::filesystem::directory_iterator()), 1);
}

TEST(TZeltoAppConfig, WithoutAStoreTheProgramRunsOnItsDefaults) {
    TestZeltoHome home;
    home.UseIdentity();
    // ZELTO_HOME names an ordinary file, so no store can be made under it.
    setenv("ZELTO_HOME", home.File("file", "").c_str(), 1);
    ProgramConfig config;
    EXPECT_EQ(config.InitResult, 0);
    EXPECT_EQ(g_Debug, nullptr);
    EXPECT_EQ(config.GetValueInt("LOG_Level"), static_cast<int32_t>(0xF000010F));
    EXPECT_EQ(config.GetValueInt("TEMPO_ATUALIZA"), 500);
    EXPECT_STREQ(config.GetValueText("PORTA_SERIAL"), "");
    EXPECT_EQ(ZTRP.TimeZoneUTC_Sec, -3 * 3600);
    // With no store, saving fails with 0 while the getters keep giving the defaults.
    EXPECT_EQ(config.SaveConfig(0), 0);
}

namespace {

// Another process that holds the store with an exclusive lock, so that not even a reader gets in,
// until the object goes.
class StoreLockHolder {
  public:
    // Two pipes: the child answers on ready whether it holds the lock, and blocks on release until
    // the parent closes its end.
    explicit StoreLockHolder(const std::string& File) {
        int ready[2];
        int release[2];
        // If a pipe cannot be made, no child is forked: held stays false and the destructor has
        // nothing to do.
        if (pipe(ready) != 0 || pipe(release) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(release[1]);
            sqlite3* db = nullptr;
            // The exclusive locking mode keeps the lock after the statement, and the SELECT makes
            // the transaction read the file so that the lock is taken now.
            const bool held = sqlite3_open(File.c_str(), &db) == SQLITE_OK &&
                              sqlite3_exec(db,
                                           "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                           "SELECT count(*) FROM sqlite_master;",
                                           nullptr, nullptr, nullptr) == SQLITE_OK;
            const char answer = held ? 'y' : 'n';
            (void)!write(ready[1], &answer, 1);
            char byte = 0;
            // read returns 0 only once the parent's end of release is closed, so the lock lasts as
            // long as the object.
            while (read(release[0], &byte, 1) > 0) {
            }
            // _exit leaves the forked copy without running atexit handlers or static destructors.
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        releaseFd = release[1];
        pollfd wait{ready[0], POLLIN, 0};
        char answer = 0;
        // A child that does not answer within 10 s leaves held false, and the test asserts on it.
        held = poll(&wait, 1, 10000) == 1 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    // Closing release ends the child's wait; waitpid then reaps it, so the lock is gone before the
    // next case.
    ~StoreLockHolder() {
        if (releaseFd >= 0)
            close(releaseFd);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    bool held = false;

  private:
    pid_t pid = -1;
    int releaseFd = -1;
};

// The values the configuration runs on, by name.
std::map<std::string, std::string> Values(ProgramConfig& Config) {
    // DWORD fields as decimal text, every other kind through GetText, so two configurations can be
    // compared name by name.
    std::map<std::string, std::string> values;
    for (uint32_t i = 0; i < Config.ListField.Count; i++) {
        auto* field = static_cast<TZeltoAppConfigField*>(Config.ListField.GetItem(i));
        values[field->NameVariable] =
            field->TypeValue == ZREG_DWORD ? std::to_string(field->GetInt()) : std::string(field->GetText());
    }
    return values;
}

}  // namespace

// A store the program cannot read, wholly or in part: every value it cannot give is the setting's
// own default (never a stand-in such as -1), and the notice names exactly which values are defaults.
TEST(TZeltoAppConfig, AStoreThatCannotBeReadLeavesEveryValueOnItsDefault) {
    enum class Damage { Garbage, Truncated, Locked };
    for (const Damage damage : {Damage::Garbage, Damage::Truncated, Damage::Locked}) {
        SCOPED_TRACE(static_cast<int>(damage));
        TestZeltoHome home;
        home.UseIdentity();
        const std::string store = home / "registry.db";
        std::map<std::string, std::string> defaults;
        {
            // The first run stores every default; its values are what an unreadable store must
            // fall back to.
            ProgramConfig first;  // every default stored
            defaults = Values(first);
        }
        // Non-default values, so that any value read from the damaged store stands out from its
        // default.
        TestZeltoHome::Store(kGeneral, "RTC_TimeZone_Hour", ZREG_DWORD, Bytes(static_cast<uint32_t>(2)));
        TestZeltoHome::Store(kProgram, "TEMPO_ATUALIZA", ZREG_DWORD, Bytes(700));
        TestZeltoHome::Store(kProgram, "PORTA_SERIAL", ZREG_SZ, "/dev/ttyUSB7\0"s);
        // With the side files removed, only the main file can give back the stored values.
        std::filesystem::remove(store + "-wal");
        std::filesystem::remove(store + "-shm");
        std::unique_ptr<StoreLockHolder> lock;
        if (damage == Damage::Garbage)
            home.File("registry.db", "\x7f\x13\x00garbage" + std::string(8192, 'x'));
        if (damage == Damage::Truncated)
            std::filesystem::resize_file(store, std::filesystem::file_size(store) / 2);
        if (damage == Damage::Locked) {
            lock = std::make_unique<StoreLockHolder>(store);
            ASSERT_TRUE(lock->held);
        }
        ProgramConfig config;
        TZeltoMemory notice;
        // StoreNotice returns 1 when there is something to tell.
        ASSERT_EQ(config.StoreNotice(&notice), 1);
        const std::string said = notice.GetText();
        const std::map<std::string, std::string> values = Values(config);
        // Named as on its default, or on the stored value; the damaged file may give some values.
        const bool allDefault = said.find("As configurações padrão estão em uso") != std::string::npos;
        // The notice either says every default is in use, or lists after "menos " the names that
        // are defaults.
        const size_t but = said.find("menos ");
        ASSERT_TRUE(allDefault || but != std::string::npos) << said;
        for (const auto& [name, value] : values) {
            // A name is matched with a space before it and a comma or space after it, so that one
            // name inside another does not count.
            const bool named = allDefault || said.find(" " + name + ",", but) != std::string::npos ||
                               said.find(" " + name + " ", but) != std::string::npos;
            if (named) {
                EXPECT_EQ(value, defaults[name]) << name << " " << said;
            }
        }
        // Garbage and a locked store give no value at all; only a truncated file may still give
        // some.
        if (damage != Damage::Truncated) {
            EXPECT_TRUE(allDefault) << said;
        }
        // The time-zone offset follows whichever hour value is in use, and it is never the -1 of a
        // failed read.
        EXPECT_EQ(ZTRP.TimeZoneUTC_Sec, std::stoi(values.at("RTC_TimeZone_Hour")) * 3600);
        EXPECT_NE(values.at("RTC_TimeZone_Hour"), "-1");
    }
}

// A stored number outside its setting's range is refused: the default is used, the log and the
// notice name the setting, the stored value and the range; a value inside it is taken.
TEST(TZeltoAppConfig, StoredNumbersOutOfRangeAreRefusedForTheirDefault) {
    struct Case {
        const char* key;
        const char* name;
        int32_t stored;
        int32_t used;
        const char* said;
    };
    // The last two cases sit on the ranges' upper ends, 65535 and 14, and are taken without a
    // notice.
    const Case cases[] = {
        {kProgram, "PORTA_REDE", 70000, 4358,
         "A configuração PORTA_REDE gravada vale 70000, fora da faixa de 1 a 65535; está em uso o valor "
         "padrão 4358."},
        {kProgram, "PORTA_REDE", 0, 4358, "PORTA_REDE gravada vale 0,"},
        {kProgram, "PORTA_REDE", -1, 4358, "PORTA_REDE gravada vale -1,"},
        {kGeneral, "RTC_TimeZone_Hour", 99, -3,
         "A configuração RTC_TimeZone_Hour gravada vale 99, fora da faixa de -12 a 14"},
        {kProgram, "PORTA_REDE", 65535, 65535, nullptr},
        {kGeneral, "RTC_TimeZone_Hour", 14, 14, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
        TestZeltoHome home;
        home.UseIdentity();
        // The log is on so that the refusal can be found in the log file.
        TestZeltoHome::Store(kLog, "LOG_Enabled", ZREG_DWORD, Bytes(1));
        TestZeltoHome::Store(c.key, c.name, ZREG_DWORD, Bytes(static_cast<uint32_t>(c.stored)));
        LogGuard guard;
        std::string said;
        {
            ProgramConfig config;
            EXPECT_EQ(config.GetValueInt(c.name), c.used);
            TZeltoMemory notice;
            // StoreNotice returns 0 when every stored number was taken.
            EXPECT_EQ(config.StoreNotice(&notice), c.said != nullptr ? 1 : 0);
            said = notice.GetText();
        }
        if (c.said == nullptr)
            continue;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const std::string log = FileContent(home / "Kavix/Log/LNX-X64_Kavix-Captura.log");
        // The log names the setting with its stored value, as in PORTA_REDE=[70000] fora da faixa.
        EXPECT_NE(log.find(std::string(c.name) + "=[" + std::to_string(c.stored) + "] fora da faixa"),
                  std::string::npos);
        // Refused in this run only: what the operator stored is left for them to correct.
        EXPECT_EQ(TestZeltoHome::Stored(c.key, c.name), Bytes(static_cast<uint32_t>(c.stored)));
    }
}
