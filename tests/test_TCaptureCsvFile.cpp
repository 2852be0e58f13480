// The capture's CSV output: lines reach the file when the port falls quiet and 100 ms after they
// came at the latest, and on close; lines that cannot be written are counted, logged and leave no
// half line behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "TCaptureCsvFile.h"
#include "TZeltoStopwatch.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"
#include "TestZeltoHome.h"
#include "WaitUntil.h"

namespace {

const std::string kLine = "12;13/12/2026 10:00:00;500;-4997;4998;1;0\n";

void AddLines(TCaptureCsvFile& csv, int count) {
    for (int i = 0; i < count; i++)
        csv.AddLine(kLine.data(), static_cast<uint32_t>(kLine.size()));
}

// The largest file this process may write, lowered while the object lives; writing past it fails
// (EFBIG) as a full disk does.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

  private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

}  // namespace

TEST(TCaptureCsvFile, AppendsAndWritesWhenQuietAfter100MsOrWhenFull) {
    TestTempDir dir;
    const std::string path = dir.File("out.csv", "earlier capture\n");
    TCaptureCsvFile csv;
    ASSERT_EQ(csv.Open(path.c_str()), 1);
    // The lines go out once they have waited 100 ms, and not before: the write is watched for
    // rather than timed, so a slow machine only makes it come later.
    TZeltoStopwatch waited;
    waited.Start();
    AddLines(csv, 2);
    const bool wrote = WaitUntil([&] {
        csv.WriteOutIfDue();
        if (FileContent(path) == "earlier capture\n")
            return false;
        EXPECT_GE(waited.GetElapsed(), 100u) << "written before the lines were due";
        return true;
    });
    ASSERT_TRUE(wrote) << "the lines were never written out";
    EXPECT_EQ(FileContent(path), "earlier capture\n" + kLine + kLine);
    EXPECT_EQ(csv.LinhasGravadas(), 2u);
    // The port has nothing more for now: the line goes out at once.
    AddLines(csv, 1);
    csv.WriteLines();
    EXPECT_EQ(FileContent(path), "earlier capture\n" + kLine + kLine + kLine);
    csv.WriteLines();
    EXPECT_EQ(csv.LinhasGravadas(), 3u);

    // A fast device fills the buffer long before a second has passed.
    const int many = 64 * 1024 / static_cast<int>(kLine.size()) + 1;
    AddLines(csv, many);
    EXPECT_EQ(FileContent(path).size(), 16 + (3 + many) * kLine.size());
    AddLines(csv, 1);
    EXPECT_EQ(csv.Close(), 1);
    EXPECT_EQ(csv.LinhasGravadas(), 4u + many);
    EXPECT_EQ(FileContent(path).size(), 16 + (4 + many) * kLine.size());
    EXPECT_EQ(csv.Open((dir / "missing/out.csv").c_str()), 0);
}

TEST(TCaptureCsvFile, FailedLinesAreCountedLoggedAndCutBack) {
    TestLogCapture log;
    TestTempDir dir;
    const std::string path = dir.File("out.csv", "old\n");
    TCaptureCsvFile csv;
    ASSERT_EQ(csv.Open(path.c_str()), 1);
    const int many = 64 * 1024 / static_cast<int>(kLine.size()) + 1;
    {
        FileSizeLimit limit(1000);
        AddLines(csv, many);  // written out at once, and only partly
    }
    EXPECT_EQ(FileContent(path), "old\n");  // no part of a line stays
    EXPECT_EQ(csv.LinhasPerdidas(), static_cast<uint64_t>(many));
    EXPECT_TRUE(log.Contains(("Falha ao gravar o arquivo de saida, fileName=[" + path + "] linhasPerdidas=[" +
                              std::to_string(many) + "] GetLastErrorMessage=[")
                                 .c_str()))
        << log.Text();

    // Once there is room again the next lines get through.
    AddLines(csv, 2);
    EXPECT_EQ(csv.Close(), 0);  // something was lost
    EXPECT_EQ(csv.LinhasGravadas(), 2u);
    EXPECT_EQ(FileContent(path), "old\n" + kLine + kLine);
}
