// The file object: opening, reading, writing, size and flush, and what it answers when closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TZeltoFile.h"
#include "TestTempDir.h"

TEST(TZeltoFile, ClosedFileAnswersWithoutAStream) {
    TZeltoFile file;
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), -1);
    EXPECT_EQ(file.Write("x", 1), 0);
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Flush(), 0);
    EXPECT_EQ(file.Sync(), 0);
    EXPECT_EQ(file.Truncate(0), 0);
    EXPECT_EQ(file.Close(), 1);
}

TEST(TZeltoFile, OpenFailsForWhatIsNoFile) {
    TestTempDir home;
    TZeltoFile file;
    EXPECT_EQ(file.Open((home / "missing").c_str(), "rb"), 0);
    EXPECT_EQ(file.Open(home.path.c_str(), "rb"), 0);  // a directory
    EXPECT_EQ(file.File, nullptr);
    EXPECT_EQ(file.Open(nullptr, "rb"), 0);
}

TEST(TZeltoFile, WriteAppendReadAndSize) {
    TestTempDir home;
    const std::string name = home / "data.bin";
    TZeltoFile file;
    ASSERT_EQ(file.Open(name.c_str(), "wb"), 1);
    EXPECT_EQ(file.Write("abc\0d", 5), 1);
    EXPECT_EQ(file.Flush(), 1);
    EXPECT_EQ(file.GetSize(), 5);
    ASSERT_EQ(file.Open(name.c_str(), "ab"), 1);  // reopening closes the first stream
    EXPECT_EQ(file.Write("ef", 2), 1);
    ASSERT_EQ(file.Open(name.c_str(), "rb"), 1);
    char head[3] = {};
    EXPECT_EQ(file.Read(head, 3), 3);
    EXPECT_EQ(file.GetSize(), 7);  // measured without moving the position
    char rest[16] = {};
    EXPECT_EQ(file.Read(rest, sizeof(rest)), 4);
    EXPECT_EQ(std::string(rest, 4), std::string("\0def", 4));
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.File, nullptr);
}

TEST(TZeltoFile, SyncAndTruncate) {
    TestTempDir home;
    const std::string name = home / "data.csv";
    TZeltoFile file;
    ASSERT_EQ(file.Open(name.c_str(), "ab"), 1);
    EXPECT_EQ(file.Write("0;a\n1;b", 7), 1);
    EXPECT_EQ(file.Sync(), 1);
    EXPECT_EQ(std::filesystem::file_size(name), 7u);  // out of the stream without a close
    EXPECT_EQ(file.Truncate(4), 1);
    EXPECT_EQ(file.Write("1;c\n", 4), 1);  // appending goes on at the new end
    EXPECT_EQ(file.Truncate(-1), 0);
    file.Close();
    EXPECT_EQ(FileContent(name), "0;a\n1;c\n");
}
