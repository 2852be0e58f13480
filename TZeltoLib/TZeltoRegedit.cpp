/*
 * Keeps named values in numbered groups, either in a settings store reached through a
 * TZeltoRegistry_Linux connection or in an INI text file held by FileIni. Open records the store
 * type and paths and registers the default group. SetGrupoName adds each group to ListGrupo: in
 * the settings store it opens one key per group, and in the file store the default group's
 * registration loads the whole file. SetValue and QueryValue look up the group, falling back to
 * the first one, and pass the call to the file path or the settings path. Each settings result
 * passes through Outcome, which keeps the first real fault for StoreFault.
 */
#include "TZeltoRegedit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Linux/TZeltoRegistry_Linux.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// Used only for the trace arguments, so a null text prints as NULL.
const char* OrNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

// Replaces the whole content, so a null text leaves the buffer empty rather than unchanged.
void Assign(TZeltoMemory* buffer, const char* text) {
    buffer->Clear();
    buffer->Add(text != nullptr ? text : "");
}

// The number a text of the file store stands for, read as atol reads it where a long has 32 bits.
int32_t TextToInt32(const char* text) {
    // Reads with strtoll and then clamps, so "3000000000" gives 2147483647, "-5x" gives -5 and a
    // text with no digits gives 0.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

TZeltoRegedit::~TZeltoRegedit() {
    // Groups of the file store have no key, so keys are closed only when a connection exists.
    for (uint32_t i = 0; i < ListGrupo.Count; i++) {
        TGrupoRegedit* group = GroupAt(i);
        if (registry != nullptr)
            registry->CloseKey(group->hKeyGrupo);
        delete group;
    }
    ListGrupo.Clear();
    delete registry;
}

int TZeltoRegedit::Open(uint32_t SetStoreType, const char* SetBasePath, const char* SetProductName,
                        const char* SetRegName, int DefaultGroup) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRegedit::Open",
                "<%s StoreType=[%u] BasePath=[%s] ProductName=[%s] RegName=[%s] DefaultGroup=[%d]>\n",
                SetStoreType, OrNull(SetBasePath), OrNull(SetProductName), OrNull(SetRegName), DefaultGroup);
    int result = 0;
    trace.Run([&] {
        StoreType = SetStoreType;
        PathStore.Clear();
        Assign(&BasePath, SetBasePath);
        Assign(&ProductName, SetProductName);
        Assign(&RegName, SetRegName);
        // The file store must register the default group, because registering that group is what
        // loads the file.
        if (StoreType == REG_STORE_FILE) {
            if (SetBasePath == nullptr)
                Assign(&BasePath, ZTRP.myAPP_ModulePath);
            DefaultGroup = 1;
        } else if (StoreType == REG_STORE_REGISTRY) {
            if (SetBasePath == nullptr)
                Assign(&BasePath, "SOFTWARE\\Zelto");
            // The connection is made once and reused by a later Open. Its wait budget is set
            // before any group key is opened.
            if (registry == nullptr) {
                registry = new TZeltoRegistry_Linux;
                registry->SetWaitBudget(waitBudgetMs);
                if (processBudget)
                    UseProcessWaitBudget();
            }
        }
        // A second Open does not clear ListGrupo, so groups registered earlier stay with their
        // first names and keys.
        if (DefaultGroup != 0)
            SetGrupoName(REG_GROUP_DEFAULT, "GERAL", ZREG_KEY_WOW64_32KEY);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoRegedit::OpenDefaultApp(const char* SubKey) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRegedit::OpenDefaultApp", "<%s SubKey=[%s]>\n", OrNull(SubKey));
    int result = 0;
    trace.Run([&] {
        TZeltoRotPadroes& rp = ZTRP;
        TZeltoMemory product;
        product.Add(rp.myAPP_ProductName);
        if (SubKey != nullptr)
            product.AddFormat("\\%s", SubKey);
        // A null base makes Open fall back to "SOFTWARE\\Zelto" for the settings store. Example:
        // product "App" with SubKey "Sub" gives the product "App\\Sub".
        const char* base = rp.myAPP_ConfigStore == REG_STORE_REGISTRY ? nullptr : rp.myAPP_ModulePathConfig;
        Open(static_cast<uint32_t>(rp.myAPP_ConfigStore), base, product.GetText(), rp.myAPP_ModuleRegName, 1);
        result = 1;
    });
    return trace.Leave(result);
}

const char* TZeltoRegedit::GetPath() {
    // The text is rebuilt on every call, so a returned pointer holds only until the next GetPath.
    PathStore.Clear();
    PathStore.Add(&BasePath);
    if (StoreType == REG_STORE_FILE) {
        // Example: BasePath "/opt/cfg", current-user keys, user "u1", no RegName and product "App"
        // give "/opt/cfg/u1/App.conf". The folder is created before the file name is appended.
        if (RegKeyType == ZREG_HKEY_CURRENT_USER)
            PathStore.AddFormat("/%s", ZTRP.myPC_UserName());
        ZTRP.CreatePath(PathStore.GetText(), 1);
        // RegName comes before ProductName, and "Unknow" is used when both are empty.
        const char* name = RegName.LenFileData > 0 ? RegName.GetText() : ProductName.GetText();
        PathStore.AddFormat("/%s.conf", name[0] != 0 ? name : "Unknow");
    } else if (ProductName.LenFileData > 0) {
        PathStore.AddFormat("\\%s", ProductName.GetText());
    }
    return PathStore.GetText();
}

int TZeltoRegedit::SetGrupoName(int32_t Grupo, const char* DescGrupo, uint32_t ExtraOptions) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRegedit::SetGrupoName", "<%s Grupo=[%d] DescGrupo=[%s]>\n", Grupo,
                OrNull(DescGrupo));
    int result = 0;
    trace.Run([&] {
        // A number registered already returns 1 and ignores the new name and ExtraOptions.
        if (GetGrupo(Grupo, 0) != nullptr) {
            result = 1;
            return;
        }
        auto* group = new (std::nothrow) TGrupoRegedit;
        // When the list does not take the group, the group is deleted so nothing leaks, and the
        // result stays 0.
        if (group == nullptr || ListGrupo.Add(group) != 1) {
            delete group;
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao alocar memoria para grupoRegedit\n");
            return;
        }
        group->Grupo = Grupo;
        Assign(&group->DescGrupo, DescGrupo);
        if (StoreType == REG_STORE_REGISTRY) {
            // A key that fails to open leaves the group registered with a null key. Later reads
            // and writes of that group then return 0.
            result = OpenGroupKey(group, ExtraOptions);
        } else if (StoreType == REG_STORE_FILE && Grupo == REG_GROUP_DEFAULT) {
            // Other groups of the file store need no load of their own: they are sections of the
            // same FileIni, named by DescGrupo.
            result = FileIni.LoadFromFile(GetPath());
        } else {
            result = 1;
        }
    });
    return trace.Leave(result);
}

int TZeltoRegedit::OpenGroupKey(TGrupoRegedit* Group, uint32_t ExtraOptions) {
    // The log names SetGrupoName, the public caller.
    static constexpr const char* kName = "TZeltoRegedit::SetGrupoName";
    TZeltoMemory keyName;
    keyName.Add(GetPath());
    // The default group uses the product key itself, and any other group is one level below it.
    // Example: "SOFTWARE\\Zelto\\App\\Net".
    if (Group->Grupo != REG_GROUP_DEFAULT)
        keyName.AddFormat("\\%s", Group->DescGrupo.GetText());
    const uint32_t access = ExtraOptions | PermissionOptions;
    const int code = registry->CreateKey(RegKeyType, keyName.GetText(), access, &Group->hKeyGrupo);
    if (Outcome(code) == 1)
        return 1;
    showDEBUG(
        DBG_ERROR, __FILE__, kName, __LINE__,
        "Falha no RegOpenKeyEx, RegKeyType=[0x%X] resultTmp=[%d] RegNameGrupo=[%s] PermissionOptions=[0x%X] "
        "ExtraOptions=[0x%X] error=[%s]\n",
        RegKeyType, code, keyName.GetText(), PermissionOptions, ExtraOptions,
        ZTRP.GetErrorMessage(static_cast<uint32_t>(code)));
    return 0;
}

TGrupoRegedit* TZeltoRegedit::GetGrupo(int32_t Grupo, int Fallback) {
    for (uint32_t i = 0; i < ListGrupo.Count; i++) {
        if (GroupAt(i)->Grupo == Grupo)
            return GroupAt(i);
    }
    // The first in ListGrupo is the default group when Open registered it before any other group.
    return Fallback != 0 && ListGrupo.Count > 0 ? GroupAt(0) : nullptr;
}

int TZeltoRegedit::SetValue(const char* lpValueName, int32_t Grupo, uint32_t dwType, const void* lpData,
                            uint32_t cbData) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRegedit::SetValue",
                "<%s lpValueName=[%s] Grupo=[%d] dwType=[%u] cbData=[%u]>\n", OrNull(lpValueName), Grupo,
                dwType, cbData);
    int result = 0;
    trace.Run([&] {
        TGrupoRegedit* group = GetGrupo(Grupo, 1);
        // Null data is allowed only with length zero, and it stores an empty value.
        if (group == nullptr || lpValueName == nullptr || (lpData == nullptr && cbData > 0))
            return;
        if (StoreType == REG_STORE_FILE) {
            result = SetFileValue(group, lpValueName, dwType, lpData, cbData);
        } else if (StoreType == REG_STORE_REGISTRY && group->hKeyGrupo != nullptr) {
            result = Outcome(registry->SetValue(group->hKeyGrupo, lpValueName, dwType, lpData, cbData));
        }
    });
    return trace.Leave(result);
}

int TZeltoRegedit::SetFileValue(TGrupoRegedit* Group, const char* lpValueName, uint32_t dwType,
                                const void* lpData, uint32_t cbData) {
    TZeltoMemory text;
    // A DWORD is stored as decimal text. At most four bytes are copied, and when cbData is shorter
    // the bytes not copied stay zero.
    if (dwType == ZREG_DWORD) {
        int32_t number = 0;
        if (lpData != nullptr)
            std::memcpy(&number, lpData, std::min<uint32_t>(cbData, sizeof(number)));
        text.AddFormat("%d", number);
    } else if (lpData != nullptr) {
        // A text ends at its zero byte, and never later than the bytes given.
        const char* data = static_cast<const char*>(lpData);
        // Binary values in the file store therefore keep only the bytes before their first zero
        // byte.
        text.Add(data, static_cast<uint32_t>(strnlen(data, cbData)));
    } else {
        text.Add("");
    }
    showDEBUG(DBG_DATA, __FILE__, "TZeltoRegedit::SetValue", __LINE__,
              "DescGrupo=[%s] lpValueName=[%s] lpData=[%p]\n", Group->DescGrupo.GetText(), lpValueName,
              lpData);
    // When Set fails, nothing is saved.
    if (!FileIni.Set(Group->DescGrupo.GetText(), lpValueName, text.GetText()))
        return 0;
    // Every write rewrites the whole file.
    return FileIni.SaveToFile(GetPath());
}

int TZeltoRegedit::SetValue(const char* lpValueName, int32_t Grupo, TZeltoMemory* Value) {
    if (Value == nullptr)
        return 0;
    // GetText is never null, so an empty Value is written with cbData 0.
    return SetValue(lpValueName, Grupo, ZREG_BINARY, Value->GetText(), Value->LenFileData);
}

int TZeltoRegedit::QueryValue(const char* lpValueName, int32_t Grupo, uint32_t dwType, void* lpData,
                              uint32_t* lpcbData) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoRegedit::QueryValue",
                "<%s lpValueName=[%s] Grupo=[%d] dwType=[%u]>\n", OrNull(lpValueName), Grupo, dwType);
    int result = 0;
    trace.Run([&] {
        TGrupoRegedit* group = GetGrupo(Grupo, 1);
        if (group == nullptr || lpValueName == nullptr)
            return;
        if (StoreType == REG_STORE_FILE) {
            result = QueryFileValue(group, lpValueName, dwType, lpData, lpcbData);
        } else if (StoreType == REG_STORE_REGISTRY && group->hKeyGrupo != nullptr) {
            // No type is asked for; the settings store returns the raw bytes whatever dwType says.
            result = Outcome(registry->QueryValue(group->hKeyGrupo, lpValueName, nullptr, lpData, lpcbData));
        }
    });
    return trace.Leave(result);
}

int TZeltoRegedit::QueryFileValue(TGrupoRegedit* Group, const char* lpValueName, uint32_t dwType,
                                  void* lpData, uint32_t* lpcbData) {
    TZeltoMemory text;
    // A missing value returns 0 without touching lpData or lpcbData.
    if (!FileIni.Get(Group->DescGrupo.GetText(), lpValueName, &text))
        return 0;
    // Size query: the length of the text, without its terminating zero, goes to *lpcbData.
    if (lpData == nullptr) {
        if (lpcbData != nullptr)
            *lpcbData = text.LenFileData;
        return 1;
    }
    if (lpcbData == nullptr)
        return 0;
    if (dwType == ZREG_DWORD) {
        const int32_t number = TextToInt32(text.GetText());
        // The text is parsed and at most min(*lpcbData, 4) bytes are copied; *lpcbData is not
        // updated.
        std::memcpy(lpData, &number, std::min<uint32_t>(*lpcbData, sizeof(number)));
        return 1;
    }
    // A buffer too short for the text gets nothing, as the registry does it.
    if (*lpcbData < text.LenFileData)
        return 0;
    // No terminating zero is copied, and *lpcbData keeps the size the caller gave.
    std::memcpy(lpData, text.GetText(), text.LenFileData);
    return 1;
}

int TZeltoRegedit::QueryValue(const char* lpValueName, int32_t Grupo, TZeltoMemory* Value) {
    if (Value == nullptr)
        return 0;
    uint32_t len = 0;
    // The first read asks only for the size, using null data.
    if (!QueryValue(lpValueName, Grupo, ZREG_BINARY, nullptr, &len))
        return 0;
    Value->Clear();
    // A value of zero length gives an empty Value and 1.
    if (len == 0)
        return 1;
    if (!Value->Alloc(len))
        return 0;
    uint32_t room = len;
    // The second read writes in place through FileData into the bytes Alloc reserved.
    const int result = QueryValue(lpValueName, Grupo, ZREG_BINARY, Value->FileData, &room);
    // Another process may have shortened the value between the two reads.
    if (result == 1 && room < Value->LenFileData)
        Value->DeleteBytes(room, Value->LenFileData - room);
    return result;
}

// Only the first fault is kept: EACCES followed by EBUSY leaves fault at EACCES. A code of 0 is
// success.
int TZeltoRegedit::Outcome(int Code) {
    // A missing value, a bad name or a short buffer say nothing of the store itself.
    if (fault == 0 && Code != 0 && Code != ENOENT && Code != EINVAL && Code != EOVERFLOW)
        fault = Code;
    return Code == 0 ? 1 : 0;
}

void TZeltoRegedit::SetWaitBudget(int Ms) {
    // An explicit budget turns the process budget off. It is applied now if a connection exists,
    // and otherwise by Open when the connection is made.
    waitBudgetMs = Ms;
    processBudget = false;
    if (registry != nullptr)
        registry->SetWaitBudget(Ms);
}

void TZeltoRegedit::UseProcessWaitBudget() {
    // Never destroyed: a store of a thread that ends late may still draw on it.
    static auto* budget = new std::atomic<int64_t>(ProcessWaitMs);
    processBudget = true;
    // Without a connection yet, Open calls this again once the connection exists.
    if (registry != nullptr)
        registry->ShareWaitBudget(budget);
}

int TZeltoRegedit::Begin() {
    // For the file store, or before a settings store is opened, the result is 1 and nothing else
    // happens.
    return StoreType != REG_STORE_REGISTRY || registry == nullptr ? 1 : Outcome(registry->Begin());
}

int TZeltoRegedit::Commit() {
    return StoreType != REG_STORE_REGISTRY || registry == nullptr ? 1 : Outcome(registry->Commit());
}

void TZeltoRegedit::Rollback() {
    if (StoreType == REG_STORE_REGISTRY && registry != nullptr)
        registry->Rollback();
}

int TZeltoRegedit::StoreFault() const {
    if (fault != 0)
        return fault == EACCES && registry != nullptr && registry->IsReadOnly() ? EROFS : fault;
    return registry != nullptr && registry->IsReadOnly() ? EROFS : 0;
}

const char* TZeltoRegedit::StoreFileName() const {
    // An empty text is returned for the file store and before a settings store has been opened.
    return registry != nullptr ? registry->FileName().c_str() : "";
}

int TZeltoRegedit::CanRead(int32_t Grupo) {
    const TGrupoRegedit* group = GetGrupo(Grupo, 1);
    // The file store always gives 0 here, even though its values can be read through QueryValue.
    return StoreType == REG_STORE_REGISTRY && group != nullptr && group->hKeyGrupo != nullptr ? 1 : 0;
}
