// Test fixture helper: a fresh temporary folder that is ZELTO_HOME while the object lives; the
// previous ZELTO_HOME comes back when it ends.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "TestTempDir.h"

class TestZeltoHome : public TestTempDir {
  public:
    TestZeltoHome() {
        if (const char* old = std::getenv("ZELTO_HOME"))
            previous = old;
        setenv("ZELTO_HOME", path.c_str(), 1);
    }
    ~TestZeltoHome() {
        if (previous) {
            setenv("ZELTO_HOME", previous->c_str(), 1);
        } else {
            unsetenv("ZELTO_HOME");
        }
    }

    // The whole content of a file, or "" when it cannot be read.
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::optional<std::string> previous;
};
