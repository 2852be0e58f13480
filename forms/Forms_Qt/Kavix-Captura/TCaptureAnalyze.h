// The capture tool's --analyze: the statistics of a saved capture, or of a stretch of it, from the
// command line, without a window, a display or the program's start-up (nothing is written but what
// is asked for). Prints the stretch and the same statistics line a capture prints at its stop, and
// writes the same JSON object; or lists the file's captures.
#pragma once

#include <cstdint>
#include <string>

constexpr int ANALYZE_EXIT_OK = 0;
constexpr int ANALYZE_EXIT_USAGE = 2;
constexpr int ANALYZE_EXIT_FILE =
    3;  // the file cannot be read, holds no such capture, or OUT cannot be written

class TCaptureAnalyze {
  public:
    // Whether the command line asks for --analyze at all.
    static bool Wanted(int argc, char** argv);
    static const char* Usage();
    // The whole mode; the exit code.
    static int Main(int argc, char** argv);

    // 1 when parsed, 0 when help was asked for, -1 on a usage error, which Error then describes.
    int Parse(int argc, char** argv, std::string& Error);
    int Run() const;

  private:
    int SetOption(const std::string& Name, const char* Value, std::string& Error);
    int List(const std::string& Path) const;
    int Analyze(const std::string& Path) const;

    std::string path;
    std::string statsJson;
    bool list = false;
    // From 1 as the list numbers them; 0 for the last.
    int64_t capture = 0;
    int64_t fromMs = 0;
    int64_t toMs = INT64_MAX;
};
