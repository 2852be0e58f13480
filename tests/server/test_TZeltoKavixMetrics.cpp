// The production server's figures: what the exposition text says after a known set of events, and
// the file the collector reads, replaced whole, kept up to date while the server runs and marked down
// at the stop.
#include "TZeltoKavixMetrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "FileWait.h"
#include "TestCommaLocale.h"
#include "TestTempDir.h"

namespace {

// The lines of Text that begin with Prefix, in order.
std::vector<std::string> Lines(const std::string& Text, const std::string& Prefix) {
    std::vector<std::string> found;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(Prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

}  // namespace

TEST(KavixMetrics, CountsSessionsByOutcomeAndTimesThemInCumulativeBuckets) {
    // Numbers keep their decimal point whatever locale the window toolkit chose.
    TestCommaLocale comma;
    TZeltoKavixMetrics metrics;
    ASSERT_EQ(metrics.Start(""), 1);
    metrics.DiscoveryRequest();
    metrics.DiscoveryRequest();
    // Bounds are inclusive: 1 ms lands in the first bucket, just over it in the second.
    metrics.SessionEnded(true, "RESTART", 0, 0.001);
    metrics.SessionEnded(true, "RESTART", 0, 0.0011);
    metrics.SessionEnded(false, "SET_CONFIG_FABRICA", 5, 0.5);
    metrics.SessionEnded(false, "SET_CONFIG_FABRICA", 5, 2);
    metrics.SessionEnded(false, "RESTART", 11, 30);
    // Longer than the last bound: only +Inf counts it.
    metrics.SessionEnded(false, nullptr, -1, 61);
    metrics.ConnectionRefused(TZeltoKavixMetrics::RefusedMaxClients);
    metrics.ConnectionRefused("quote\" back\\ line\n");
    metrics.RecordLineLost();
    const std::string text = metrics.Text();

    EXPECT_EQ(Lines(text, "kavix_server_up"), std::vector<std::string>{"kavix_server_up 1"});
    EXPECT_EQ(Lines(text, "kavix_discovery_requests_total"),
              std::vector<std::string>{"kavix_discovery_requests_total 2"});
    EXPECT_EQ(Lines(text, "kavix_sessions_total"), std::vector<std::string>{"kavix_sessions_total 6"});
    EXPECT_EQ(Lines(text, "kavix_devices_provisioned_total"),
              std::vector<std::string>{"kavix_devices_provisioned_total 2"});
    EXPECT_EQ(Lines(text, "kavix_sessions_failed_total"),
              (std::vector<std::string>{
                  "kavix_sessions_failed_total{command=\"RESTART\",result=\"11\"} 1",
                  "kavix_sessions_failed_total{command=\"SET_CONFIG_FABRICA\",result=\"5\"} 2",
                  "kavix_sessions_failed_total{command=\"none\",result=\"-1\"} 1"}));
    EXPECT_EQ(
        Lines(text, "kavix_connections_refused_total"),
        (std::vector<std::string>{"kavix_connections_refused_total{reason=\"descriptors\"} 0",
                                  "kavix_connections_refused_total{reason=\"max_clients\"} 1",
                                  "kavix_connections_refused_total{reason=\"quote\\\" back\\\\ line\\n\"} 1",
                                  "kavix_connections_refused_total{reason=\"record\"} 0",
                                  "kavix_connections_refused_total{reason=\"threads\"} 0"}));
    EXPECT_EQ(Lines(text, "kavix_record_lines_lost_total"),
              std::vector<std::string>{"kavix_record_lines_lost_total 1"});
    EXPECT_EQ(Lines(text, "kavix_session_duration_seconds"),
              (std::vector<std::string>{
                  "kavix_session_duration_seconds_bucket{le=\"0.001\"} 1",
                  "kavix_session_duration_seconds_bucket{le=\"0.0025\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.005\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.01\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.025\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.05\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.1\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.25\"} 2",
                  "kavix_session_duration_seconds_bucket{le=\"0.5\"} 3",
                  "kavix_session_duration_seconds_bucket{le=\"1\"} 3",
                  "kavix_session_duration_seconds_bucket{le=\"2.5\"} 4",
                  "kavix_session_duration_seconds_bucket{le=\"5\"} 4",
                  "kavix_session_duration_seconds_bucket{le=\"10\"} 4",
                  "kavix_session_duration_seconds_bucket{le=\"30\"} 5",
                  "kavix_session_duration_seconds_bucket{le=\"60\"} 5",
                  "kavix_session_duration_seconds_bucket{le=\"+Inf\"} 6",
                  "kavix_session_duration_seconds_sum 93.5021",
                  "kavix_session_duration_seconds_count 6",
              }));
    // Every family says what it is before its samples.
    for (const char* family :
         {"kavix_server_up", "kavix_server_start_time_seconds", "kavix_build_info",
          "kavix_discovery_requests_total", "kavix_sessions_total", "kavix_devices_provisioned_total",
          "kavix_sessions_failed_total", "kavix_connections_refused_total", "kavix_record_lines_lost_total",
          "kavix_session_duration_seconds"}) {
        EXPECT_EQ(Lines(text, std::string("# HELP ") + family + " ").size(), 1u) << family;
        EXPECT_EQ(Lines(text, std::string("# TYPE ") + family + " ").size(), 1u) << family;
    }

    // Refusals another part keeps count of are added to those counted here, at every write.
    metrics.SetRefusedSource(
        [](void*, const char* Reason) -> uint64_t {
            return std::string(Reason) == TZeltoKavixMetrics::RefusedMaxClients ? 10 : 0;
        },
        nullptr);
    EXPECT_EQ(Lines(metrics.Text(), "kavix_connections_refused_total{reason=\"max_clients\"}"),
              std::vector<std::string>{"kavix_connections_refused_total{reason=\"max_clients\"} 11"});
    metrics.SetRefusedSource(nullptr, nullptr);

    // A new start counts from zero.
    metrics.Stop();
    ASSERT_EQ(metrics.Start(""), 1);
    EXPECT_EQ(Lines(metrics.Text(), "kavix_sessions_total"),
              std::vector<std::string>{"kavix_sessions_total 0"});
    EXPECT_TRUE(Lines(metrics.Text(), "kavix_sessions_failed_total").empty());
}

TEST(KavixMetrics, TheFileIsReplacedWholeKeptUpToDateAndMarkedDownAtTheStop) {
    TestTempDir folder;
    const std::string path = folder / "kavix.prom";
    TZeltoKavixMetrics metrics;
    ASSERT_EQ(metrics.Start(path, 20), 1);
    // There at once, before anything happened, readable by the collector's own user.
    EXPECT_NE(FileContent(path).find("\nkavix_server_up 1\n"), std::string::npos) << FileContent(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    metrics.SessionEnded(true, "RESTART", 0, 0.01);
    EXPECT_TRUE(WaitForFileText(path, "\nkavix_sessions_total 1\n")) << FileContent(path);
    metrics.SessionEnded(true, "RESTART", 0, 0.01);
    metrics.Stop();
    const std::string last = FileContent(path);
    EXPECT_NE(last.find("\nkavix_server_up 0\n"), std::string::npos) << last;
    EXPECT_NE(last.find("\nkavix_sessions_total 2\n"), std::string::npos) << last;
    // No temporary file stays beside it for the collector to trip over.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kavix.prom"});
}

TEST(KavixMetrics, AFolderThatCannotBeWrittenIsSaidAndCountingGoesOn) {
    TestTempDir folder;
    const std::string path = folder / "missing/kavix.prom";
    TZeltoKavixMetrics metrics;
    testing::internal::CaptureStderr();
    EXPECT_EQ(metrics.Start(path, 20), 0);
    metrics.SessionEnded(true, "RESTART", 0, 0.01);
    // Once the folder is there the next write goes through, and says so.
    std::filesystem::create_directory(folder / "missing");
    EXPECT_TRUE(WaitForFileText(path, "\nkavix_sessions_total 1\n"));
    metrics.Stop();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Falha ao gravar as métricas em '" + path + "': No such file or directory."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Métricas gravadas de novo em '" + path + "'."), std::string::npos) << said;
    EXPECT_NE(FileContent(path).find("\nkavix_server_up 0\n"), std::string::npos);
}
