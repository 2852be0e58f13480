/*
 * Counts the production server's events under one mutex and writes them as metrics text (# HELP
 * and # TYPE lines, samples, one histogram) into a file. The file is replaced whole by a temporary
 * file and a rename. Start resets every count, writes once and starts a writer thread that wakes
 * each interval and rewrites only when the text changed or the last write failed. Stop wakes that
 * thread, stops it and makes a final write showing the server as down. The counting calls may come
 * from any thread, and Text builds the text from a snapshot.
 */
#include "TZeltoKavixMetrics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "TZeltoDebug.h"
#include "ZeltoVersion.h"

namespace {

// A number as the exposition format reads it, whatever the process's locale.
std::string Number(double Value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), Value).ptr;
    return std::string(text, end);
}

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& Value) {
    std::string escaped;
    for (const char c : Value) {
        // A backslash or double quote gets a backslash before it, so a"b becomes a\"b.
        if (c == '\\' || c == '"')
            escaped += '\\';
        // A line feed becomes the two bytes \n, and continue keeps the raw byte out.
        if (c == '\n') {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

// A family's HELP and TYPE lines must come before its first sample line.
void Family(std::string& Out, const char* Name, const char* Type, const char* Help) {
    Out += "# HELP ";
    Out += Name;
    Out += ' ';
    Out += Help;
    Out += "\n# TYPE ";
    Out += Name;
    Out += ' ';
    Out += Type;
    Out += '\n';
}

// For example "kavix_sessions_total 3"; the braces appear only when there are labels.
void Sample(std::string& Out, const std::string& Name, const std::string& Labels, const std::string& Value) {
    Out += Name;
    if (!Labels.empty())
        Out += "{" + Labels + "}";
    Out += ' ';
    Out += Value;
    Out += '\n';
}

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Text into a new file beside Path, then renamed over it; the reason when that failed.
std::string ReplaceFile(const std::string& Path, const std::string& Text) {
    const size_t slash = Path.rfind('/');
    // "/var/m.prom" gives folder "/var" and base "m.prom", "/m.prom" keeps "/" as its folder, and
    // "m.prom" uses ".".
    const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? Path : Path.substr(slash + 1);
    // Hidden and without the collector's extension: it never reads a file half written.
    std::string temp = folder + "/." + base + ".XXXXXX";
    // mkostemp swaps XXXXXX for unique characters and creates the file. Keeping it in the target's
    // folder lets rename replace the target in one step.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    size_t done = 0;
    int error = 0;
    // A write can be partial, so the loop resumes at done and retries EINTR. A zero return counts
    // as ENOSPC, so the loop cannot spin forever.
    while (done < Text.size() && error == 0) {
        const ssize_t written = write(fd, Text.data() + done, Text.size() - done);
        if (written > 0)
            done += static_cast<size_t>(written);
        else if (written < 0 && errno != EINTR)
            error = errno;
        else if (written == 0)
            error = ENOSPC;
    }
    // The collector runs as another user; the figures are no secret.
    if (error == 0 && fchmod(fd, 0644) != 0)
        error = errno;
    // A failing close also fails the write, even when every byte was accepted.
    if (close(fd) != 0 && error == 0)
        error = errno;
    // Readers see either the old file or the new one, never a mix.
    if (error == 0 && rename(temp.c_str(), Path.c_str()) != 0)
        error = errno;
    if (error == 0)
        return "";
    // On any failure the hidden temporary file is removed, so failed attempts leave nothing
    // behind.
    unlink(temp.c_str());
    return std::strerror(error);
}

}  // namespace

TZeltoKavixMetrics::TZeltoKavixMetrics() = default;

TZeltoKavixMetrics::~TZeltoKavixMetrics() {
    Stop();
}

int TZeltoKavixMetrics::Start(const std::string& FileName, int IntervalMs) {
    // Stopping first ends a running writer thread and gives the previous file its final write
    // before the settings change.
    Stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        fileName = FileName;
        // Zero or a negative interval falls back to WriteIntervalMs.
        intervalMs = IntervalMs > 0 ? IntervalMs : WriteIntervalMs;
        startSeconds = NowSeconds();
        discoveryRequests = sessions = provisioned = recordLinesLost = 0;
        failed.clear();
        refused.clear();
        // The four known reasons start at zero, so their samples exist before any refusal happens.
        for (const char* reason : {RefusedMaxClients, RefusedDescriptors, RefusedThreads, RefusedRecord})
            refused[reason] = 0;
        duration = Histogram{};
        running = true;
        stopping = false;
        failing = false;
        written.clear();
    }
    // With no file name the object only counts: there is no thread and no file.
    if (FileName.empty())
        return 1;
    // The first write makes the file exist at once. Its result is Start's result; a thread that
    // fails to start does not change it.
    const bool ok = WriteFile(Text());
    if (writer.Start(&TZeltoKavixMetrics::WriterLoop, this) != 1)
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixMetrics::Start", __LINE__,
                  "Falha ao iniciar a thread das métricas; o arquivo [%s] só é gravado na parada\n",
                  FileName.c_str());
    return ok ? 1 : 0;
}

void TZeltoKavixMetrics::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Stop without a Start, or a second Stop, does nothing.
        if (!running)
            return;
        stopping = true;
    }
    // stopping was set under the lock, so the writer's wait predicate sees it when woken.
    wake.notify_all();
    writer.Stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // running is cleared before the final write, so the last file reads kavix_server_up 0.
        running = false;
    }
    if (!FileName().empty())
        WriteFile(Text());
}

void TZeltoKavixMetrics::WriterLoop(void* Self) {
    static_cast<TZeltoKavixMetrics*>(Self)->Writer();
}

// Wakes once per interval and writes when the text changed since the last write (or that write
// failed); a stop ends it at once.
void TZeltoKavixMetrics::Writer() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        // The predicate returns early on a stop and waits again after a spurious wakeup.
        wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return stopping; });
        if (stopping)
            break;
        // The lock is released because Text takes the mutex itself, and the file work runs without
        // it so counters are not held up.
        lock.unlock();
        const std::string text = Text();
        lock.lock();
        // Unchanged text is skipped, but after a failed write every interval retries.
        if (text == written && !failing)
            continue;
        lock.unlock();
        WriteFile(text);
        lock.lock();
    }
}

bool TZeltoKavixMetrics::WriteFile(const std::string& Text) {
    const std::string path = FileName();
    const std::string error = ReplaceFile(path, Text);
    std::lock_guard<std::mutex> lock(mutex);
    if (!error.empty()) {
        // Said once for each streak of failures, not every interval.
        if (!failing) {
            showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixMetrics::WriteFile", __LINE__,
                      "Falha ao gravar as métricas em [%s]: %s\n", path.c_str(), error.c_str());
            std::fprintf(stderr, "Falha ao gravar as métricas em '%s': %s.\n", path.c_str(), error.c_str());
        }
        failing = true;
        return false;
    }
    if (failing) {
        showDEBUG(DBG_INFO, __FILE__, "TZeltoKavixMetrics::WriteFile", __LINE__,
                  "Métricas gravadas de novo em [%s]\n", path.c_str());
        std::fprintf(stderr, "Métricas gravadas de novo em '%s'.\n", path.c_str());
    }
    failing = false;
    // written is what Writer compares the next text against.
    written = Text;
    return true;
}

void TZeltoKavixMetrics::DiscoveryRequest() {
    std::lock_guard<std::mutex> lock(mutex);
    discoveryRequests++;
}

void TZeltoKavixMetrics::SessionEnded(bool Provisioned, const char* Command, int Result, double Seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    sessions++;
    if (Provisioned)
        provisioned++;
    else
        failed[{Command != nullptr ? Command : NoCommand, Result}]++;
    // The buckets are cumulative: each bound at or above Seconds is counted. With bounds 1, 5 and
    // 10, a 3-second session adds to the 5 and 10 buckets.
    for (int i = 0; i < BucketCount; i++) {
        if (Seconds <= DurationBuckets[i])
            duration.buckets[i]++;
    }
    duration.count++;
    duration.sum += Seconds;
}

void TZeltoKavixMetrics::ConnectionRefused(const char* Reason) {
    std::lock_guard<std::mutex> lock(mutex);
    // A null reason counts under the empty reason.
    refused[Reason != nullptr ? Reason : ""]++;
}

void TZeltoKavixMetrics::RecordLineLost() {
    std::lock_guard<std::mutex> lock(mutex);
    recordLinesLost++;
}

void TZeltoKavixMetrics::SetRefusedSource(TRefusedSource Source, void* Context) {
    std::lock_guard<std::mutex> lock(mutex);
    refusedSource = Source;
    refusedContext = Context;
}

std::string TZeltoKavixMetrics::FileName() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fileName;
}

std::string TZeltoKavixMetrics::Text() const {
    std::unique_lock<std::mutex> lock(mutex);
    // The source's counts are read outside this lock: it takes locks of its own.
    std::map<std::string, uint64_t> refusedNow = refused;
    if (const TRefusedSource source = refusedSource; source != nullptr) {
        void* context = refusedContext;
        // Counters may change while the lock is released, so one text need not reflect a single
        // instant.
        lock.unlock();
        for (auto& [reason, count] : refusedNow)
            count += source(context, reason.c_str());
        lock.lock();
    }
    std::string out;
    Family(out, "kavix_server_up", "gauge", "Whether the production server is running (1) or stopped (0).");
    Sample(out, "kavix_server_up", "", running ? "1" : "0");
    Family(out, "kavix_server_start_time_seconds", "gauge",
           "When the production server last started, in seconds since 1970.");
    Sample(out, "kavix_server_start_time_seconds", "", Number(startSeconds));
    Family(out, "kavix_build_info", "gauge", "The production server's version.");
    Sample(out, "kavix_build_info", "version=\"" ZELTO_VERSION_TEXT "\"", "1");
    Family(out, "kavix_discovery_requests_total", "counter", "Discovery datagrams received.");
    Sample(out, "kavix_discovery_requests_total", "", std::to_string(discoveryRequests));
    Family(out, "kavix_sessions_total", "counter", "Device sessions ended, provisioned or not.");
    Sample(out, "kavix_sessions_total", "", std::to_string(sessions));
    Family(out, "kavix_devices_provisioned_total", "counter",
           "Devices read, configured with the factory values and restarted.");
    Sample(out, "kavix_devices_provisioned_total", "", std::to_string(provisioned));
    Family(out, "kavix_sessions_failed_total", "counter",
           "Device sessions that ended without provisioning, by the last command reached and its result.");
    // std::map iterates sorted by command, then result, so the same counts always give the same
    // text, which Writer's comparison relies on.
    for (const auto& [key, count] : failed)
        Sample(out, "kavix_sessions_failed_total",
               "command=\"" + LabelValue(key.first) + "\",result=\"" + std::to_string(key.second) + "\"",
               std::to_string(count));
    Family(out, "kavix_connections_refused_total", "counter", "Device connections turned away, by reason.");
    for (const auto& [reason, count] : refusedNow)
        Sample(out, "kavix_connections_refused_total", "reason=\"" + LabelValue(reason) + "\"",
               std::to_string(count));
    Family(out, "kavix_record_lines_lost_total", "counter",
           "Provisioning record lines that could not be written.");
    Sample(out, "kavix_record_lines_lost_total", "", std::to_string(recordLinesLost));
    Family(out, "kavix_session_duration_seconds", "histogram",
           "Device session time, from its first command to its end.");
    for (int i = 0; i < BucketCount; i++)
        Sample(out, "kavix_session_duration_seconds_bucket", "le=\"" + Number(DurationBuckets[i]) + "\"",
               std::to_string(duration.buckets[i]));
    // Every session falls in the +Inf bucket, so its value is the total count.
    Sample(out, "kavix_session_duration_seconds_bucket", "le=\"+Inf\"", std::to_string(duration.count));
    Sample(out, "kavix_session_duration_seconds_sum", "", Number(duration.sum));
    Sample(out, "kavix_session_duration_seconds_count", "", std::to_string(duration.count));
    return out;
}
