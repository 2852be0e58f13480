// Test fixture helper: a fresh folder under /tmp that is ZELTO_HOME while the object lives; the
// folder and everything in it go when it ends, and the previous ZELTO_HOME comes back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class TestZeltoHome {
  public:
    TestZeltoHome() {
        if (const char* old = std::getenv("ZELTO_HOME"))
            previous = old;
        char pattern[] = "/tmp/zelto-settings-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made != nullptr ? made : "";
        setenv("ZELTO_HOME", path.c_str(), 1);
    }
    ~TestZeltoHome() {
        if (previous) {
            setenv("ZELTO_HOME", previous->c_str(), 1);
        } else {
            unsetenv("ZELTO_HOME");
        }
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TestZeltoHome(const TestZeltoHome&) = delete;
    TestZeltoHome& operator=(const TestZeltoHome&) = delete;

    // The path of Name inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    // Writes Content to the file Name inside the folder and returns its path.
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string file = *this / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    // The whole content of a file, or "" when it cannot be read.
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string path;

  private:
    std::optional<std::string> previous;
};
