/*
 * Keeps the program's settings as fields in ListField, each with a group, a name, a type, a
 * default and, for integers, a range. Init opens the store, registers the standard groups and
 * loads every field. It then sets the clock zone, the log outputs and the folders from the loaded
 * values. Later modules register and load their own groups through AddProgramGroup. LoadConfig and
 * SaveConfig move values between the fields and the store, and the getters and setters find fields
 * by name. StoreNotice turns store faults, unread fields and out-of-range values into one message
 * for the user.
 */
#include "TZeltoAppConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "TZeltoDateTime.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"
#include "TZeltoWebInfoSettings.h"

namespace {

// Returned by GetValueText and GetValueData for a name that is not registered, so callers always
// get a text and never null. GetValueInt returns -1 in that case.
constexpr const char* kInvalidField = "INVALID_FIELD";
constexpr int32_t kLogLevel = static_cast<int32_t>(0xF000010Fu);

// Group 1. An empty LOG_FilePath makes LogDirectory fall back to the folder Log under AppPath.
constexpr TZeltoAppConfigSetting kLogSettings[] = {
    {1, "LOG_Enabled", ZREG_DWORD, nullptr, 0},
    {1, "LOG_Level", ZREG_DWORD, nullptr, kLogLevel},
    {1, "LOG_TypeOut", ZREG_DWORD, nullptr, DBG_OUT_FILE},
    {1, "LOG_Flush", ZREG_DWORD, nullptr, 1},
    {1, "LOG_FilePath", ZREG_SZ, "", 0},
    {1, "LOG_HeadInfo", ZREG_DWORD, nullptr, 5},
    {1, "LOG_SerPort", ZREG_DWORD, nullptr, 1},
};

// Group 2. AddLogTail attaches the in-memory log tail only when EXC_ReportEnabled is non-zero and
// EXC_ReportMemSize is above 0.
constexpr TZeltoAppConfigSetting kExceptSettings[] = {
    {2, "EXC_ReportEnabled", ZREG_DWORD, nullptr, 1},
    {2, "EXC_ReportMemSize", ZREG_DWORD, nullptr, 10240},
    {2, "EXC_ReportLevel", ZREG_DWORD, nullptr, kLogLevel},
    {2, "EXC_ReportHeadInfo", ZREG_DWORD, nullptr, 0x81},
};

// Mask 0 selects every field. Otherwise any shared bit selects the field. For example, mask 3
// selects groups 1, 2 and 3, because 1&3, 2&3 and 3&3 are all non-zero. So AddProgramGroup(3, ...)
// reloads groups 1 and 2 as well as group 3.
bool Selected(const TZeltoAppConfigField* field, int32_t mask) {
    return mask == 0 || (field->Grupo & mask) != 0;
}

}  // namespace

TZeltoMemory& TZeltoAppConfig::LogTail() {
    // Never freed: a log output may still point at it while the process ends.
    static TZeltoMemory* tail = new TZeltoMemory;
    return *tail;
}

// Init's result is kept in InitResult rather than failing construction. A missing store or an
// unreadable setting leaves the object usable, with the defaults in place.
TZeltoAppConfig::TZeltoAppConfig() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoAppConfig::TZeltoAppConfig", "<%s>\n");
    trace.Run([&] { InitResult = Init(); });
    trace.Leave(InitResult);
}

TZeltoAppConfig::~TZeltoAppConfig() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoAppConfig::~TZeltoAppConfig", "<%s>\n");
    trace.Run([&] {
        // ListField owns its fields: each is deleted here before the list itself is emptied.
        for (uint32_t i = 0; i < ListField.Count; i++)
            delete FieldAt(i);
        ListField.Clear();
        // The store closes its keys.
        delete Regedit;
        Regedit = nullptr;
    });
    trace.Leave();
}

// The order matters. Settings must be registered before LoadConfig(0), or nothing would be loaded.
// The log must be configured before LogRefusals, so that refusals reach the log file. Returns the
// load's result, not whether the log and folders were set up.
int TZeltoAppConfig::Init() {
    ZELTO_FRAME(trace, "TZeltoAppConfig::Init");
    int result = 0;
    trace.Run([&] {
        // An existing store is kept, so a repeated Init reuses it.
        if (Regedit == nullptr)
            Regedit = new (std::nothrow) TZeltoRegedit;
        if (Regedit == nullptr)
            return;
        // A store held by another program must not hold up start-up: it shares the process's one
        // budget with the usage count and shutdown.
        Regedit->UseProcessWaitBudget();
        Regedit->OpenDefaultApp(nullptr);
        RegisterStandardSettings();
        // What the store cannot give stays on its default, and the program goes on with those: the
        // log, the clock and the folders are set up whatever the load gave.
        const int loaded = LoadConfig(0);
        // The zone first, so that the log's first lines are in it too; set again below, where the
        // log records it.
        TZeltoDateTime clock;
        clock.SetTimeZone_Hour(GetValueInt("RTC_TimeZone_Hour"));
        // The debug object is created only when the log is enabled and none exists yet. With the
        // log disabled, Config_Debug is not called at all.
        if (GetValueInt("LOG_Enabled") != 0) {
            if (g_Debug == nullptr)
                g_Debug = new TZeltoDebug;
            Config_Debug();
        }
        clock.SetTimeZone_Hour(GetValueInt("RTC_TimeZone_Hour"));
        TZeltoRotPadroes& rp = ZTRP;
        // Creates the AppPath folder, then the folder LogDesenv under the application's data home.
        rp.CreatePath(GetValueText("AppPath"), 1);
        TZeltoMemory development;
        rp.myAPP_DataHome(&development);
        development.Add("/LogDesenv");
        rp.CreatePath(development.GetText(), 1);
        LogRefusals();
        result = loaded;
    });
    return result;
}

// Registers the general group, Log (1) and Except (2), then the web info settings. The result
// returned is TZeltoWebInfoSettings::Register's. RTC_TimeZone_Hour defaults to -3 and is limited
// to the range -12 to 14.
int TZeltoAppConfig::RegisterStandardSettings() {
    TZeltoRotPadroes& rp = ZTRP;
    // Built at run time because two defaults point at text held by ZTRP.
    const TZeltoAppConfigSetting general[] = {
        {REG_GROUP_DEFAULT, "AppPath", ZREG_SZ, rp.myAPP_ModulePath, 0},
        {REG_GROUP_DEFAULT, "RTC_TimeZone_Hour", ZREG_DWORD, nullptr, -3, -12, 14},
        {REG_GROUP_DEFAULT, "VersionInstall", ZREG_SZ, rp.myAPP_VersionInstall, 0},
    };
    // Each group is named before its settings are added.
    SetGrupoName(1, "Log");
    SetVariables(general, std::size(general));
    SetVariables(kLogSettings, std::size(kLogSettings));
    SetGrupoName(2, "Except");
    SetVariables(kExceptSettings, std::size(kExceptSettings));
    return TZeltoWebInfoSettings::Register(this);
}

int TZeltoAppConfig::SetGrupoName(int32_t Grupo, const char* GrupoDesc) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoAppConfig::SetGrupoName", "<%s Grupo=[%d] GrupoDesc=[%s]>\n",
                Grupo, GrupoDesc != nullptr ? GrupoDesc : "NULL");
    int result = 0;
    trace.Run([&] {
        if (Regedit == nullptr || GrupoDesc == nullptr)
            return;
        Regedit->SetGrupoName(Grupo, GrupoDesc, ZREG_KEY_WOW64_32KEY);
        result = 1;
    });
    return trace.Leave(result);
}

// The new field is deleted when the list refuses it, so ListField holds exactly the fields it
// accepted and owns them until the destructor.
int TZeltoAppConfig::SetVariable(int32_t Grupo, const char* NameVariable, const void* Default,
                                 uint32_t TypeValue) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoAppConfig::SetVariable", "<%s Grupo=[%d] NameVariable=[%s]>\n",
                Grupo, NameVariable != nullptr ? NameVariable : "NULL");
    int result = 0;
    trace.Run([&] {
        auto* field = new TZeltoAppConfigField(TypeValue, Default);
        field->Grupo = Grupo;
        field->NameVariable = NameVariable;
        result = ListField.Add(field);
        if (result != 1)
            delete field;
    });
    return trace.Leave(result);
}

int TZeltoAppConfig::SetVariable(int32_t Grupo, const char* NameVariable, const char* Default) {
    return SetVariable(Grupo, NameVariable, Default, ZREG_SZ);
}

int TZeltoAppConfig::SetVariable(int32_t Grupo, const char* NameVariable, int32_t Default) {
    return SetVariable(Grupo, NameVariable, &Default, ZREG_DWORD);
}

// Stops at the first setting that cannot be added and returns its result. Settings before it stay
// registered.
int TZeltoAppConfig::SetVariables(const TZeltoAppConfigSetting* Settings, size_t Count) {
    int result = 1;
    for (size_t i = 0; i < Count && result == 1; i++) {
        const TZeltoAppConfigSetting& s = Settings[i];
        result = s.TypeValue == ZREG_DWORD ? SetVariable(s.Grupo, s.NameVariable, s.DefaultInt)
                                           : SetVariable(s.Grupo, s.NameVariable, s.DefaultText, s.TypeValue);
        if (result == 1) {
            // The field just added is the last in ListField, so it receives this setting's range.
            TZeltoAppConfigField* field = FieldAt(ListField.Count - 1);
            field->MinInt = s.MinInt;
            field->MaxInt = s.MaxInt;
        }
    }
    return result;
}

// Loads with Grupo as the group mask, so any other group sharing a bit with it is loaded again too
// (see Selected). Refusals are logged at once, even for a group added after Init.
int TZeltoAppConfig::AddProgramGroup(int32_t Grupo, const char* GrupoDesc,
                                     const TZeltoAppConfigSetting* Settings, size_t Count) {
    // Registered whatever the store gave: a setting it cannot give keeps its default.
    SetGrupoName(Grupo, GrupoDesc);
    SetVariables(Settings, Count);
    const int loaded = LoadConfig(Grupo);
    LogRefusals();
    return loaded;
}

// Each refusal is logged once. RefusalLogged stays set until LoadInt sees a different refused
// value, and then the new value is logged again.
void TZeltoAppConfig::LogRefusals() {
    for (uint32_t i = 0; i < ListField.Count; i++) {
        TZeltoAppConfigField* field = FieldAt(i);
        if (field->Refused == 0 || field->RefusalLogged != 0)
            continue;
        field->RefusalLogged = 1;
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoAppConfig::LoadConfig", __LINE__,
                  "Configuracao %s=[%d] fora da faixa de %d a %d, usando o padrao [%d]\n",
                  field->NameVariable, field->RefusedValue, field->MinInt, field->MaxInt, field->DefaultInt);
    }
}

// A linear search by exact name. When two fields share a name, the first one registered is found.
TZeltoAppConfigField* TZeltoAppConfig::FindField(const char* NameVariable) {
    if (NameVariable == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < ListField.Count; i++) {
        TZeltoAppConfigField* field = FieldAt(i);
        if (field->NameVariable != nullptr && std::strcmp(field->NameVariable, NameVariable) == 0)
            return field;
    }
    return nullptr;
}

// Only text, binary and integer fields can be written; any other type returns 0. An integer field
// is written as the four bytes of ValueInt.
int TZeltoAppConfig::SaveField(TZeltoAppConfigField* Field) {
    if (Regedit == nullptr || Field == nullptr)
        return 0;
    switch (Field->TypeValue) {
        case ZREG_SZ:
        case ZREG_BINARY:
            return Regedit->SetValue(Field->NameVariable, Field->Grupo, Field->TypeValue, Field->GetText(),
                                     Field->GetLen());
        case ZREG_DWORD:
            return Regedit->SetValue(Field->NameVariable, Field->Grupo, ZREG_DWORD, &Field->ValueInt,
                                     sizeof(Field->ValueInt));
        default:
            return 0;
    }
}

// Unread is reset on every load and set again only when this read fails. The first query, with a
// null buffer, asks for the length. A value missing from the store goes to SaveDefault.
int TZeltoAppConfig::LoadField(TZeltoAppConfigField* Field) {
    Field->Unread = 0;
    if (Field->TypeValue == ZREG_DWORD)
        return LoadInt(Field);
    if (Field->TypeValue != ZREG_SZ && Field->TypeValue != ZREG_BINARY)
        return 0;
    uint32_t len = 0;
    if (!Regedit->QueryValue(Field->NameVariable, Field->Grupo, Field->TypeValue, nullptr, &len))
        return SaveDefault(Field);
    TZeltoMemory data;
    uint32_t room = len;
    if (!data.Alloc(len) ||
        !Regedit->QueryValue(Field->NameVariable, Field->Grupo, Field->TypeValue, data.FileData, &room)) {
        Field->Unread = 1;
        return 0;
    }
    // The second query may report fewer bytes than the first. The minimum keeps the copy within
    // the len bytes allocated.
    return Field->SetData(data.FileData, std::min(room, len));
}

// A stored number outside the setting's range is refused: the default stands, and the refusal is
// kept for the log and the notice.
int TZeltoAppConfig::LoadInt(TZeltoAppConfigField* Field) {
    // Zeroed first: a stored value shorter than four bytes fills only its own bytes.
    int32_t number = 0;
    // len passes the buffer size in and receives the stored length back.
    uint32_t len = sizeof(number);
    if (!Regedit->QueryValue(Field->NameVariable, Field->Grupo, ZREG_DWORD, &number, &len))
        return SaveDefault(Field);
    if (Field->InRange(number)) {
        Field->Refused = 0;
        return Field->SetValue(&number);
    }
    // For example, if RTC_TimeZone_Hour is stored as 20 (range -12 to 14), -3 is used and 20 is
    // logged once. Storing 20 again is not logged again, but 30 would be logged.
    if (Field->Refused == 0 || Field->RefusedValue != number)
        Field->RefusalLogged = 0;
    Field->Refused = 1;
    Field->RefusedValue = number;
    return Field->SetValue(&Field->DefaultInt);
}

// A default is written so that the store shows it next time. A store that can be read but not
// written (busy, read-only) keeps it for this run only, and the settings after it are still read.
int TZeltoAppConfig::SaveDefault(TZeltoAppConfigField* Field) {
    // A default that was written counts as loaded.
    if (SaveField(Field))
        return 1;
    // A store that can still be read counts as loaded, even when the default could not be written.
    if (Regedit->CanRead(Field->Grupo))
        return 1;
    // Neither read nor written: this run uses the default, and the notice says so.
    Field->Unread = 1;
    return 0;
}

// Every selected field is read, also after one that failed: each that cannot be read keeps the
// value it had (its default on the first load). 1 when every one was read.
int TZeltoAppConfig::LoadConfig(int32_t GroupMask) {
    ZELTO_FRAME(trace, "TZeltoAppConfig::LoadConfig");
    // Without a store the result is 0, and every selected field is marked Unread, so the notice
    // reports the defaults in use.
    int result = Regedit != nullptr ? 1 : 0;
    trace.Run([&] {
        for (uint32_t i = 0; i < ListField.Count; i++) {
            TZeltoAppConfigField* field = FieldAt(i);
            if (!Selected(field, GroupMask))
                continue;
            if (Regedit == nullptr) {
                field->Unread = 1;
            } else if (!LoadField(field)) {
                result = 0;
            }
        }
    });
    return result;
}

int TZeltoAppConfig::SaveConfig(int32_t GroupMask) {
    ZELTO_FRAME(trace, "TZeltoAppConfig::SaveConfig");
    int result = 1;
    trace.Run([&] {
        // The wait budget for writing is set before any field is written.
        if (Regedit != nullptr)
            Regedit->SetWaitBudget(StoreWaitMs);
        // With no field selected, the result stays 1.
        for (uint32_t i = 0; i < ListField.Count; i++) {
            TZeltoAppConfigField* field = FieldAt(i);
            if (Selected(field, GroupMask))
                result = SaveField(field);
        }
    });
    return result;
}

const char* TZeltoAppConfig::GetValueText(const char* NameVariable) {
    TZeltoAppConfigField* field = FindField(NameVariable);
    return field != nullptr ? field->GetText() : kInvalidField;
}

int TZeltoAppConfig::GetValueInt(const char* NameVariable) {
    TZeltoAppConfigField* field = FindField(NameVariable);
    return field != nullptr ? field->GetInt() : -1;
}

const char* TZeltoAppConfig::GetValueData(const char* NameVariable, uint32_t* LenData) {
    TZeltoAppConfigField* field = FindField(NameVariable);
    if (field == nullptr)
        return kInvalidField;
    if (LenData != nullptr)
        *LenData = field->GetLen();
    return field->GetText();
}

int TZeltoAppConfig::SetValueInt(const char* NameVariable, int32_t Value) {
    TZeltoAppConfigField* field = FindField(NameVariable);
    // The number's bytes are no text: only an integer field takes them.
    if (field == nullptr || field->TypeValue != ZREG_DWORD)
        return 0;
    return field->SetValue(&Value);
}

// The length excludes the terminating zero, so a text field stores no terminator.
int TZeltoAppConfig::SetValueText(const char* NameVariable, const char* Text) {
    if (Text == nullptr)
        return 0;
    return SetValueData(NameVariable, Text, static_cast<uint32_t>(std::strlen(Text)));
}

int TZeltoAppConfig::SetValueData(const char* NameVariable, const void* Data, uint32_t Len) {
    TZeltoAppConfigField* field = FindField(NameVariable);
    return field != nullptr ? field->SetData(Data, Len) : 0;
}

// Appends to Directory, so the caller passes an empty buffer. For example, with LOG_FilePath empty
// and AppPath "/opt/app", the result is "/opt/app/Log". Returns CreatePath's result.
int TZeltoAppConfig::LogDirectory(TZeltoMemory* Directory) {
    Directory->Add(GetValueText("LOG_FilePath"));
    if (Directory->LenFileData == 0)
        Directory->AddFormat("%s/Log", GetValueText("AppPath"));
    return ZTRP.CreatePath(Directory->GetText(), 1);
}

// Builds the file name "<directory>/<OS>-<platform>_<module>.log". Closes the earlier outputs,
// then adds the file output, writes the banner and attaches the memory tail. Returns 0 without a
// debug object, although the settings have been read by then.
int TZeltoAppConfig::Config_Debug() {
    ZELTO_FRAME(trace, "TZeltoAppConfig::Config_Debug");
    int result = 0;
    trace.Run([&] {
        TZeltoRotPadroes& rp = ZTRP;
        TDebugSetup setup{};
        TZeltoMemory directory;
        LogDirectory(&directory);
        TZeltoMemory path;
        path.AddFormat("%s/%s-%s_%s.log", directory.GetText(), rp.GetPlatformOS(), rp.GetPlatform(),
                       rp.myAPP_ModuleName);
        // A path cut to fit would name another file: without room the file output stays closed.
        if (path.LenFileData < sizeof(setup.FilePath)) {
            std::memcpy(setup.FilePath, path.GetText(), path.LenFileData + 1);
        } else {
            char* text =
                rp.FormatStr("Caminho do arquivo de LOG longo demais, filePathLog=[%s]", path.GetText());
            rp.ShowDebugPlatform(DBG_ERROR, text);
            std::free(text);
        }
        setup.HeadInfo = GetValueInt("LOG_HeadInfo");
        setup.TypeOut = GetValueInt("LOG_TypeOut");
        setup.Level = static_cast<uint32_t>(GetValueInt("LOG_Level"));
        setup.Flush = GetValueInt("LOG_Flush");
        setup.SerPort = GetValueInt("LOG_SerPort");
        if (g_Debug == nullptr)
            return;
        g_Debug->Close();
        g_Debug->Config_Add(&setup);
        WriteLogBanner(setup);
        AddLogTail();
        result = 1;
    });
    return result;
}

void TZeltoAppConfig::WriteLogBanner(const TDebugSetup& Setup) {
    static constexpr const char* kName = "TZeltoAppConfig::Config_Debug";
    TZeltoRotPadroes& rp = ZTRP;
    showDEBUG(DBG_INFO, __FILE__, kName, __LINE__, "\n\n");
    showDEBUG(DBG_INFO, __FILE__, kName, __LINE__,
              "############################# START THE APPLICATION #############################\n");
    showDEBUG(DBG_INFO, __FILE__, kName, __LINE__,
              "Enabled LOG: filePathLog=[%s], LOG_HeadInfo=[0x%X], LOG_TypeOut=[0x%X], LOG_Level=[0x%X], "
              "LOG_Flush=[%d]\n",
              Setup.FilePath, Setup.HeadInfo, Setup.TypeOut, Setup.Level, Setup.Flush);
    showDEBUG(DBG_INFO, __FILE__, kName, __LINE__,
              "PLATFORM=[%s] myAPP_ModuleName=[%s] myAPP_ModuleRegName=[%s]\n", rp.GetPlatform(),
              rp.myAPP_ModuleName, rp.myAPP_ModuleRegName);
    // The sizes of the types the stored records were laid out with.
    showDEBUG(
        DBG_INFO, __FILE__, kName, __LINE__,
        "DWORD=[%d], WORD=[%d] uint8_t=[%d] uint16_t=[%d] uint32_t=[%d] uint64_t=[%d] LONG=[%d] ULONG=[%d] "
        "WCHAR=[%d] ALG_ID=[%d]\n",
        4, 2, 1, 2, 4, 8, 4, 4, 2, 4);
    showDEBUG(DBG_INFO, __FILE__, kName, __LINE__, "AppConfig: '_BUILD_DEBUG' Is Defined\n");
}

// LogTail is one shared object, so a later Config_Debug attaches the same buffer again with the
// size from the current settings.
void TZeltoAppConfig::AddLogTail() {
    const int32_t size = GetValueInt("EXC_ReportMemSize");
    if (GetValueInt("EXC_ReportEnabled") == 0 || size <= 0)
        return;
    TDebugSetup setup{};
    setup.TypeOut = DBG_OUT_MEMORY;
    setup.Level = static_cast<uint32_t>(GetValueInt("EXC_ReportLevel"));
    setup.HeadInfo = GetValueInt("EXC_ReportHeadInfo");
    setup.Memory = &LogTail();
    LogTail().SetMaxSize(static_cast<uint32_t>(size), 1);
    g_Debug->Config_Add(&setup);
}

// The notice is rebuilt from scratch each time: first the store's fault, if any, then every
// refused value. Returns 1 when the notice has any text.
int TZeltoAppConfig::StoreNotice(TZeltoMemory* Notice) {
    if (Notice == nullptr)
        return 0;
    Notice->Clear();
    const int fault = Regedit != nullptr ? Regedit->StoreFault() : 0;
    if (fault != 0)
        AddFaultText(fault, Notice);
    AddRefusedText(Notice);
    return Notice->LenFileData != 0 ? 1 : 0;
}

// Fault is an errno value. EIO, EBUSY and EROFS get their own wording, and any other code is
// reported with the system's message. Each text places the AddInUseText clause in the middle of
// its sentence.
void TZeltoAppConfig::AddFaultText(int Fault, TZeltoMemory* Notice) {
    const char* file = Regedit->StoreFileName();
    switch (Fault) {
        case EIO:
            Notice->AddFormat(
                "O arquivo de configurações '%s' não é um arquivo de configurações ou está "
                "danificado; ele não foi alterado. ",
                file);
            AddInUseText(Notice);
            Notice->AddFormat(
                " e as alterações não serão gravadas. Para começar de novo, mova o arquivo para "
                "outro lugar (mv '%s' '%s.danificado') e abra o programa.",
                file, file);
            break;
        case EBUSY:
            Notice->AddFormat("O arquivo de configurações '%s' está bloqueado por outro programa. ", file);
            AddInUseText(Notice);
            Notice->Add(
                "; as configurações que faltam no arquivo e as alterações não serão gravadas "
                "enquanto ele estiver bloqueado.");
            break;
        case EROFS:
            Notice->AddFormat(
                "O arquivo de configurações '%s' só pode ser lido (sistema de arquivos "
                "somente leitura ou sem permissão de escrita). ",
                file);
            AddInUseText(Notice);
            Notice->Add("; as alterações não serão gravadas.");
            break;
        default:
            Notice->AddFormat("O arquivo de configurações '%s' não pode ser usado (%s). ", file,
                              ZTRP.GetErrorMessage(static_cast<uint32_t>(Fault)));
            AddInUseText(Notice);
            Notice->Add(" e as alterações não serão gravadas.");
            break;
    }
}

// Which values this run uses: the stored ones, the defaults, or the stored ones but for the
// settings named.
void TZeltoAppConfig::AddInUseText(TZeltoMemory* Notice) {
    std::string unread;
    uint32_t count = 0;
    for (uint32_t i = 0; i < ListField.Count; i++) {
        const TZeltoAppConfigField* field = FieldAt(i);
        if (field->Unread == 0)
            continue;
        unread += unread.empty() ? "" : ", ";
        unread += field->NameVariable;
        count++;
    }
    // No unread field means the stored values are in use, and every field unread means the
    // defaults are. Otherwise the unread names are listed in registration order, for example
    // "menos AppPath, LOG_Level".
    if (count == 0) {
        Notice->Add("As configurações gravadas estão em uso");
    } else if (count == ListField.Count) {
        Notice->Add("As configurações padrão estão em uso");
    } else {
        Notice->AddFormat("Estão em uso as configurações gravadas, menos %s, que estão com o valor padrão",
                          unread.c_str());
    }
}

// Refused fields are listed in registration order. Each sentence after the first is preceded by a
// space, as is any sentence that follows fault text.
void TZeltoAppConfig::AddRefusedText(TZeltoMemory* Notice) {
    for (uint32_t i = 0; i < ListField.Count; i++) {
        const TZeltoAppConfigField* field = FieldAt(i);
        if (field->Refused == 0)
            continue;
        Notice->AddFormat(
            "%sA configuração %s gravada vale %d, fora da faixa de %d a %d; está em uso o "
            "valor padrão %d.",
            Notice->LenFileData != 0 ? " " : "", field->NameVariable, field->RefusedValue, field->MinInt,
            field->MaxInt, field->DefaultInt);
    }
}
