// Test helper: the lines of a capture's CSV file, and their columns without the date and the
// milliseconds, which change from run to run.
#pragma once

#include <fstream>
#include <regex>
#include <string>
#include <vector>

inline std::vector<std::string> CsvLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "number;current;voltage;digital1;digital2" of a well-formed line; otherwise "malformed: " and the line.
inline std::string CsvValues(const std::string& line) {
    static const std::regex kLine(R"(^(\d+);\d\d/\d\d/\d{4} \d\d:\d\d:\d\d;-?\d+;(-?\d+;\d+;\d+;\d+)$)");
    std::smatch m;
    return std::regex_match(line, m, kLine) ? m[1].str() + ";" + m[2].str() : "malformed: " + line;
}
