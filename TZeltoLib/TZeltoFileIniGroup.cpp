/*
 * Keeps a node's children in ListItems and finds them by NameUpper, an upper-cased copy of the
 * name, so "port" and "PORT" reach the same child. Set finds or appends a child, then rewrites its
 * Name and NameUpper and, optionally, its Value. Clear deletes the subtree depth first. The
 * destructor deletes only the children that Clear has not already removed.
 */
#include "TZeltoFileIniGroup.h"

#include <cstring>

#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// The lookup key of a name: its ASCII letters upper-cased.
void UpperKey(const char* Name, TZeltoMemory* Key) {
    // Key is cleared first because it may be a node's NameUpper left over from an earlier Set.
    Key->Clear();
    Key->Add(Name);
    ZTRP.UpperCase(Key);
}

bool SameText(const TZeltoMemory& a, const TZeltoMemory& b) {
    // Comparing lengths first rejects most mismatches before strcmp runs.
    return a.LenFileData == b.LenFileData && std::strcmp(a.GetText(), b.GetText()) == 0;
}

}  // namespace

TZeltoFileIniGroup::~TZeltoFileIniGroup() {
    // Clear is the way children go; this only keeps a node deleted without it from leaking them.
    for (uint32_t i = 0; i < ListItems.Count; i++)
        delete Child(i);
}

TZeltoFileIniGroup* TZeltoFileIniGroup::Find(const char* NameSearch) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIniGroup::Find", "<%s NameSearch=[%s]>\n",
                NameSearch != nullptr ? NameSearch : "NULL");
    TZeltoFileIniGroup* result = nullptr;
    trace.Run([&] {
        if (NameSearch == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, NameSearch=[%p]\n",
                      static_cast<const void*>(NameSearch));
            return;
        }
        TZeltoMemory key;
        UpperKey(NameSearch, &key);
        // This is a linear scan in creation order that stops at the first match. Because Set keeps
        // names unique, at most one child can match.
        for (uint32_t i = 0; i < ListItems.Count && result == nullptr; i++) {
            TZeltoFileIniGroup* child = Child(i);
            if (SameText(child->NameUpper, key))
                result = child;
        }
    });
    trace.Leave(result != nullptr ? 1 : 0);
    return result;
}

TZeltoFileIniGroup* TZeltoFileIniGroup::Set(const char* SetName, const char* SetValue) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIniGroup::Set", "<%s SetName=[%s]>\n",
                SetName != nullptr ? SetName : "NULL");
    TZeltoFileIniGroup* result = nullptr;
    trace.Run([&] {
        if (SetName == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro Invalido, SetName=[%p]\n",
                      static_cast<const void*>(SetName));
            return;
        }
        TZeltoFileIniGroup* node = Find(SetName);
        if (node == nullptr) {
            // A new node goes at the end, which gives Encode its creation order. If the list
            // refuses the node, it is deleted and Set returns null.
            node = new TZeltoFileIniGroup;
            if (ListItems.Add(node) != 1) {
                delete node;
                return;
            }
        }
        // Name and NameUpper are rewritten on every Set, so the last spelling wins: Set("port")
        // followed by Set("PORT") leaves Name "PORT" on the same node.
        node->Name.Clear();
        node->Name.Add(SetName);
        UpperKey(SetName, &node->NameUpper);
        // A null SetValue keeps any existing value, which lets TZeltoFileIni::Set create or reach
        // a group without touching it.
        if (SetValue != nullptr) {
            node->Value.Clear();
            node->Value.Add(SetValue);
        }
        result = node;
    });
    trace.Leave(result != nullptr ? 1 : 0);
    return result;
}

int TZeltoFileIniGroup::Clear() {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoFileIniGroup::Clear", "<%s>\n");
    int result = 0;
    trace.Run([&] {
        for (uint32_t i = 0; i < ListItems.Count; i++) {
            TZeltoFileIniGroup* child = Child(i);
            // Unlinked first, so that a failure half-way leaves no deleted node behind in the list.
            ListItems.Items[i] = nullptr;
            child->Clear();
            delete child;
        }
        // The list is emptied only after every child is gone.
        ListItems.Clear();
        result = 1;
    });
    return trace.Leave(result);
}
