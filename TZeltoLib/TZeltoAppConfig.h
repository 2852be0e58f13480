// The typed application configuration: named settings (text, bytes or 32-bit integer) with their
// defaults and group numbers, kept in the application's store. The constructor registers the
// library's standard settings, loads them (writing the default of every setting not stored yet),
// switches the debug log on when LOG_Enabled is set and creates the program's folders. Each program
// derives its own class, which adds its group 3; start-up creates the single instance as ZTCNF.
//
// The setters change only the model; SaveConfig writes it. Group masks: 0 selects every field,
// otherwise the fields whose group number shares a bit with the mask (the default group -1 has
// every bit, so it is always selected).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "TZeltoAppConfigField.h"
#include "TZeltoDebug.h"
#include "TZeltoList.h"
#include "TZeltoRegedit.h"

// One setting to register: its group, name, kind and the default of that kind. An integer setting
// may name the values it accepts: a stored value outside them is refused, said, and the default used
// instead, so that no stored number can make a wait, a retry or a session unbounded.
struct TZeltoAppConfigSetting {
    int32_t Grupo;
    const char* NameVariable;
    uint32_t TypeValue;
    const char* DefaultText;
    int32_t DefaultInt;
    int32_t MinInt = std::numeric_limits<int32_t>::min();
    int32_t MaxInt = std::numeric_limits<int32_t>::max();
};

class TZeltoAppConfig {
  public:
    TZeltoAppConfig();
    TZeltoAppConfig(const TZeltoAppConfig&) = delete;
    TZeltoAppConfig& operator=(const TZeltoAppConfig&) = delete;

    virtual int LoadConfig(int32_t GroupMask);
    // Writes every selected field; the result of the last write (1 when none was selected).
    virtual int SaveConfig(int32_t GroupMask);
    virtual ~TZeltoAppConfig();
    // "INVALID_FIELD" for an unknown name.
    virtual const char* GetValueText(const char* NameVariable);
    // -1 for an unknown name.
    virtual int GetValueInt(const char* NameVariable);
    virtual const char* GetValueData(const char* NameVariable, uint32_t* LenData);
    // For integer fields only: any other field is refused.
    virtual int SetValueInt(const char* NameVariable, int32_t Value);
    virtual int SetValueText(const char* NameVariable, const char* Text);
    virtual int SetValueData(const char* NameVariable, const void* Data, uint32_t Len);

    int Init();
    int SetGrupoName(int32_t Grupo, const char* GrupoDesc);
    int SetVariable(int32_t Grupo, const char* NameVariable, const void* Default, uint32_t TypeValue);
    int SetVariable(int32_t Grupo, const char* NameVariable, const char* Default);
    int SetVariable(int32_t Grupo, const char* NameVariable, int32_t Default);
    // SetVariable for each setting of the table, in order.
    int SetVariables(const TZeltoAppConfigSetting* Settings, size_t Count);
    // A program's own group: registered with its settings and loaded, when the library's settings
    // loaded; otherwise the program runs on its defaults without it.
    int AddProgramGroup(int32_t Grupo, const char* GrupoDesc, const TZeltoAppConfigSetting* Settings,
                        size_t Count);
    // The first field of exactly that name, or null.
    TZeltoAppConfigField* FindField(const char* NameVariable);
    int SaveField(TZeltoAppConfigField* Field);
    // Configures the debug log from the settings: the file output and, for the exception report,
    // the memory output into LogTail.
    int Config_Debug();

    // What the user must know of the settings: a store that does not work fully (damaged, held by
    // another program, read-only): which file, which values are in use (stored or default), what
    // will not be saved and what to do; and each stored value refused as out of its range. 1 with
    // the text in Notice, 0 when there is nothing to tell.
    int StoreNotice(TZeltoMemory* Notice);

    // How long start-up, and then each save, may wait in all for a store another program holds.
    static constexpr int StoreWaitMs = 2000;

    // The newest lines of the log, which the exception report sends. Lives until the process ends.
    static TZeltoMemory& LogTail();

    TZeltoRegedit* Regedit = nullptr;
    TZeltoList ListField;
    int InitResult = 0;

  private:
    TZeltoAppConfigField* FieldAt(uint32_t Index) {
        return static_cast<TZeltoAppConfigField*>(ListField.GetItem(Index));
    }
    int RegisterStandardSettings();
    int LoadField(TZeltoAppConfigField* Field);
    int LoadInt(TZeltoAppConfigField* Field);
    void AddFaultText(int Fault, TZeltoMemory* Notice);
    void AddInUseText(TZeltoMemory* Notice);
    void AddRefusedText(TZeltoMemory* Notice);
    // Logs each refusal not logged yet (the log may start only after the values were read).
    void LogRefusals();
    int SaveDefault(TZeltoAppConfigField* Field);
    int LogDirectory(TZeltoMemory* Directory);
    void WriteLogBanner(const TDebugSetup& Setup);
    void AddLogTail();
};

extern TZeltoAppConfig* ZTCNF;
