// Test helpers: a fresh folder under /tmp, removed with everything in it when it goes away.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole content of a file, or "" when it cannot be read.
inline std::string FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TestTempDir {
  public:
    TestTempDir() {
        char pattern[] = "/tmp/zelto-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made != nullptr ? made : "";
    }
    ~TestTempDir() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;

    // The path of Name inside the folder.
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    // Writes Content to the file Name inside the folder, creating its folders, and returns its path.
    std::string File(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = *this / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

    std::string path;
};

// A fixture whose tests each get their own folder.
class TempDirTest : public testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return tmp / name; }
    std::string Write(const std::string& name, const std::string& content) const {
        return tmp.File(name, content);
    }

    TestTempDir tmp;
    const std::filesystem::path dir{tmp.path};
};
