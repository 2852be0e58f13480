// zelto-reg: the command-line editor of the settings store.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Linux/TZeltoRegistry_Linux.h"

// Exit codes.
constexpr int REGTOOL_OK = 0;
constexpr int REGTOOL_MISSING = 1;  // the key or value does not exist
constexpr int REGTOOL_USAGE = 2;    // bad command line, value or import file
constexpr int REGTOOL_STORE = 3;    // the store could not be read or written

struct TZeltoRegSection;

class TZeltoRegTool {
  public:
    TZeltoRegTool() = default;
    TZeltoRegTool(const TZeltoRegTool&) = delete;
    TZeltoRegTool& operator=(const TZeltoRegTool&) = delete;

    // The whole command line, program name first; returns the exit code.
    int Run(int argc, char** argv);

  private:
    int Dispatch(const std::vector<std::string>& Args, const std::string& Type);
    int List(const std::string& Key);
    int Get(const std::string& Key, const std::string& Name);
    // Without a type (GivenType empty) an existing value keeps its own.
    int Set(const std::string& Key, const std::string& Name, const std::string& Value,
            const std::string& GivenType);
    // "sz", "dword" or "binary" after the value's stored type; "sz" when there is no such value.
    std::string ExistingType(const std::string& Key, const std::string& Name);
    int DeleteKey(const std::string& Key);
    int DeleteValue(const std::string& Key, const std::string& Name);
    int Export(const std::string& Key);
    int ExportTree(uint32_t Root, const std::string& Path, bool Always);
    int Import(const std::string& FileName);
    int ImportSections(const std::vector<TZeltoRegSection>& Sections);

    // Runs Body on KEY (a path with an optional root) and gives its exit code; a key that cannot
    // be opened is reported instead.
    int WithKey(const std::string& Key, uint32_t Access, bool Create,
                const std::function<int(TZeltoRegistryKey*)>& Body);
    // One line on standard error; returns Code.
    int Fail(int Code, const std::string& Message);
    // The exit code and message for a store result that is not success.
    int Failed(int Result, const std::string& What);

    TZeltoRegistry_Linux registry;
};
