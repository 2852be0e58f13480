/*
 * Reads and writes the [group] and name=value text held in DataFile through a tree rooted at
 * RootGroup. The root's children are groups and their children are variables. LoadFromFile fills
 * DataFile and Decode parses it into the tree. SaveToFile runs Encode, which rebuilds DataFile
 * from the tree, and then writes it. Set and Get address a variable by group and name without
 * regard to ASCII case, and Set creates a missing group. Each public method runs its body inside a
 * trace and returns 1 on success.
 */
#include "TZeltoFileIni.h"

#include "TZeltoLogText.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

const char* OrNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

// A value that was never set is written the way a formatter writes a null text.
const char* ValueText(const TZeltoMemory& value) {
    return value.FileData != nullptr ? value.GetText() : "(null)";
}

}  // namespace

TZeltoFileIni::~TZeltoFileIni() {
    Clear();
}

int TZeltoFileIni::Clear() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::Clear", "<%s>\n");
    int result = 0;
    // Only the tree is emptied; DataFile and FileName keep their contents.
    trace.Run([&] { result = RootGroup.Clear(); });
    return trace.Leave(result);
}

int TZeltoFileIni::Set(const char* Group, const char* Variable, const char* Value) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::Set", "<%s Group=[%s] Variable=[%s]>\n", OrNull(Group),
                OrNull(Variable));
    int result = 0;
    trace.Run([&] {
        if (Group == nullptr || Variable == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, Group=[%p] Variable=[%p] Value=[%p]\n",
                      static_cast<const void*>(Group), static_cast<const void*>(Variable),
                      static_cast<const void*>(Value));
            return;
        }
        // On an empty tree, Set("Net","Port","80") first creates group Net with no value and then
        // variable Port=80. A null Value leaves an existing variable's value untouched and a new
        // variable unset, which Encode writes as "(null)".
        TZeltoFileIniGroup* group = RootGroup.Find(Group);
        if (group == nullptr)
            group = RootGroup.Set(Group, nullptr);
        if (group != nullptr && group->Set(Variable, Value) != nullptr)
            result = 1;
    });
    return trace.Leave(result);
}

int TZeltoFileIni::Get(const char* Group, const char* Variable, TZeltoMemory* Value) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::Get", "<%s Group=[%s] Variable=[%s]>\n", OrNull(Group),
                OrNull(Variable));
    int result = 0;
    trace.Run([&] {
        if (Group == nullptr || Variable == nullptr || Value == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, Group=[%p] Variable=[%p] Value=[%p]\n",
                      static_cast<const void*>(Group), static_cast<const void*>(Variable),
                      static_cast<const void*>(Value));
            return;
        }
        TZeltoFileIniGroup* group = RootGroup.Find(Group);
        TZeltoFileIniGroup* variable = group != nullptr ? group->Find(Variable) : nullptr;
        // The value is appended: a Value already holding "x" becomes "x80" for a stored "80".
        if (variable != nullptr)
            result = Value->Add(&variable->Value);
    });
    return trace.Leave(result);
}

int TZeltoFileIni::LoadFromFile(const char* SetFileName) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::LoadFromFile", "<%s SetFileName=[%s]>\n",
                OrNull(SetFileName));
    int result = 0;
    trace.Run([&] {
        if (SetFileName == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetFileName=[%p]\n",
                      static_cast<const void*>(SetFileName));
            return;
        }
        // Both buffers are cleared before the existence check, so a failed load leaves FileName
        // empty. The tree itself changes only if Decode runs.
        DataFile.Clear();
        FileName.Clear();
        // A missing file returns 1 with the tree as it was.
        if (!ZTRP.FileExists(SetFileName)) {
            ZELTO_LOG(trace, DBG_WARN, "SetFileName=[%s] nao existe sera criado\n", SetFileName);
            result = 1;
        } else if (!DataFile.LoadFromFile(SetFileName)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao abrir arquivo, SetFileName=[%s]\n", SetFileName);
        } else {
            // An existing but empty file makes Decode return 0 before it clears anything, so the
            // load fails and the old tree stays.
            result = Decode();
        }
        // The path is kept only on success, which includes the missing-file case.
        if (result == 1)
            FileName.Add(SetFileName);
    });
    return trace.Leave(result);
}

int TZeltoFileIni::SaveToFile(const char* SaveFileName) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::SaveToFile", "<%s FileName=[%s]>\n",
                OrNull(SaveFileName));
    int result = 0;
    trace.Run([&] {
        if (SaveFileName == nullptr)
            return;
        // The saved text is always rebuilt from the tree, not taken from the file last loaded.
        Encode();
        result = DataFile.SaveToFile(SaveFileName);
    });
    return trace.Leave(result);
}

int TZeltoFileIni::Encode() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::Encode", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        DataFile.Clear();
        for (uint32_t g = 0; g < RootGroup.ListItems.Count; g++) {
            TZeltoFileIniGroup* group = RootGroup.Child(g);
            // The blank line separates groups only: groups A and B give "[A]\nx=1\n\n[B]\n...",
            // with no blank line before the first group.
            if (DataFile.LenFileData > 0)
                DataFile.Add("\n");
            DataFile.AddFormat("[%s]\n", group->Name.GetText());
            for (uint32_t v = 0; v < group->ListItems.Count; v++) {
                TZeltoFileIniGroup* variable = group->Child(v);
                // Only two levels are written: group children and their variables, in creation
                // order.
                DataFile.AddFormat("%s=%s\n", variable->Name.GetText(), ValueText(variable->Value));
            }
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoFileIni::Decode() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIni::Decode", "<%s LenFileData=[%d]>\n",
                static_cast<int>(DataFile.LenFileData));
    int result = 0;
    trace.Run([&] {
        // Empty data returns 0 and leaves the tree untouched.
        if (DataFile.LenFileData == 0)
            return;
        // The tree is emptied so that it holds only this text's groups; DataFile, which is about
        // to be parsed, is not cleared.
        Clear();
        // Every line end becomes a "\n"; a CR LF then leaves an empty line, which is skipped. Done
        // in place: the byte keeps its position, so a text of many lines costs one pass.
        for (uint32_t i = 0; i < DataFile.LenFileData; i++) {
            if (DataFile.FileData[i] == '\r')
                DataFile.FileData[i] = '\n';
        }
        // current is the group of the last header seen. It stays null until the first header,
        // which is how lines before it are dropped.
        TZeltoFileIniGroup* current = nullptr;
        TZeltoMemory line;
        DataFile.FirstLine();
        while (DataFile.GetLine(&line) == 1) {
            if (line.LenFileData > 0)
                DecodeLine(&line, &current);
            DataFile.NextLine();
        }
        result = 1;
    });
    return trace.Leave(result);
}

void TZeltoFileIni::DecodeLine(TZeltoMemory* Line, TZeltoFileIniGroup** Current) {
    static constexpr const char* kName = "TZeltoFileIni::Decode";
    showDEBUG(DBG_DATA, __FILE__, kName, __LINE__, "Line=[%s]\n", TZeltoLogText(Line->GetText()).c_str());
    TZeltoMemory part;
    // A line counts as a header whenever GetBetween finds text between "[" and "]". "[Rede]"
    // therefore makes group Rede current, creating it if needed.
    if (Line->GetBetween("[", "]", &part) == 1) {
        showDEBUG(DBG_DATA, __FILE__, kName, __LINE__, "NameGroupTmp=[%s]\n",
                  TZeltoLogText(part.GetText()).c_str());
        // Set rather than find: a header names its group with the spelling of the last one seen.
        *Current = RootGroup.Set(part.GetText(), nullptr);
        return;
    }
    // Variable lines that come before any header have no group to go to and are ignored.
    if (*Current == nullptr)
        return;
    TZeltoMemory value;
    // For "Port = 80" the name is "Port " and the value " 80": nothing is trimmed, so blanks stay
    // part of both.
    const bool hasName = Line->GetBetween(nullptr, "=", &part) == 1;
    Line->GetBetween("=", nullptr, &value);
    showDEBUG(DBG_DATA, __FILE__, kName, __LINE__, "Variavel=[%s] Value=[%s]\n",
              TZeltoLogText(part.GetText()).c_str(), TZeltoLogText(value.GetText()).c_str());
    // A line without "=" has no name: Set refuses it with its own message.
    (*Current)->Set(hasName ? part.GetText() : nullptr, value.GetText());
}
