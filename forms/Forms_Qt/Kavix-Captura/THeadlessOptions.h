// The command line of the capture tool's headless mode. Settings not given keep the value the saved
// settings have; the command line never changes what is saved.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

class TCapturaConfig;

class THeadlessOptions {
  public:
    // Whether the command line asks for the headless mode at all.
    static bool Wanted(int argc, char** argv);
    static const char* Usage();

    // 1 when parsed, 0 when help was asked for, -1 on a usage error, which Error then describes.
    // Both "--option value" and "--option=value" are taken.
    int Parse(int argc, char** argv, std::string& Error);
    // Puts the settings given on the command line into Settings.
    void ApplyTo(TCapturaConfig& Settings) const;

    uint32_t Readings() const { return static_cast<uint32_t>(Number("--readings")); }
    uint32_t Seconds() const { return static_cast<uint32_t>(Number("--seconds")); }
    bool Quiet() const { return flags.count("--quiet") != 0; }
    // Where the capture's statistics go as JSON when it ends; empty when not asked for.
    std::string StatsJson() const { return Text("--stats-json"); }

  private:
    // The option's text, empty when it was not given.
    std::string Text(const char* Name) const;
    // The option's value, 0 when it was not given.
    int64_t Number(const char* Name) const;
    int SetValue(const std::string& Name, const char* Value, std::string& Error);

    std::set<std::string> flags;
    std::map<std::string, std::string> texts;
    std::map<std::string, int64_t> numbers;
};
