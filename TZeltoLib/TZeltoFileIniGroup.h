// One node of a configuration tree: a group holding variables, or a variable holding a value.
// Names are unique among siblings without regard to the case of ASCII letters; a node keeps the
// spelling of its last Set. A node owns its children.
#pragma once

#include "TZeltoList.h"
#include "TZeltoMemory.h"

class TZeltoFileIniGroup {
  public:
    TZeltoFileIniGroup() = default;
    ~TZeltoFileIniGroup();
    TZeltoFileIniGroup(const TZeltoFileIniGroup&) = delete;
    TZeltoFileIniGroup& operator=(const TZeltoFileIniGroup&) = delete;

    // The child of that name, or null.
    TZeltoFileIniGroup* Find(const char* NameSearch);
    // The child of that name, created at the end when missing, renamed to this spelling and, when
    // SetValue is not null, given that value. Null only for a null name.
    TZeltoFileIniGroup* Set(const char* SetName, const char* SetValue);
    // Deletes every child, recursively.
    int Clear();

    TZeltoFileIniGroup* Child(uint32_t Index) {
        return static_cast<TZeltoFileIniGroup*>(ListItems.GetItem(Index));
    }

    TZeltoMemory Name;
    TZeltoMemory NameUpper;
    TZeltoMemory Value;
    TZeltoList ListItems;
};
