// Benchmark helper: a fresh folder under /tmp that is also the programs' ZELTO_HOME, removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

class BenchHome {
  public:
    BenchHome() {
        char pattern[] = "/tmp/zelto-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
        setenv("ZELTO_HOME", path.c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
