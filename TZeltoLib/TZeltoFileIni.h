// A configuration text of [groups] and name=value lines, kept in memory as a tree.
//
// The text is read without trimming or comments: blanks around names, values and the equals sign
// belong to them, and a line before the first group line is ignored. CR, LF and CR LF all end lines.
// Encode writes the groups in order of creation, one empty line between two groups.
#pragma once

#include "TZeltoFileIniGroup.h"
#include "TZeltoMemory.h"

class TZeltoFileIni {
  public:
    TZeltoFileIni() = default;
    ~TZeltoFileIni();
    TZeltoFileIni(const TZeltoFileIni&) = delete;
    TZeltoFileIni& operator=(const TZeltoFileIni&) = delete;

    int Clear();
    int Set(const char* Group, const char* Variable, const char* Value);
    // Appends the variable's value to Value (which is not cleared first); 0 when it does not exist.
    int Get(const char* Group, const char* Variable, TZeltoMemory* Value);
    // Replaces the tree with the file's content. A missing file is no failure: it leaves the tree
    // as it was, to be created by the next save.
    int LoadFromFile(const char* SetFileName);
    int SaveToFile(const char* SaveFileName);
    int Encode();
    int Decode();

    TZeltoMemory DataFile;
    TZeltoMemory FileName;
    TZeltoFileIniGroup RootGroup;

  private:
    void DecodeLine(TZeltoMemory* Line, TZeltoFileIniGroup** Current);
};
