#include "TZeltoKavixAudit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

namespace {

// ISO 8601 to the millisecond, in the program's own time zone (the RTC_TimeZone_Hour setting, as
// the window's clock shows it) with its offset, so the moment is unambiguous:
// "2026-12-13T01:59:16.385-03:00".
std::string TimeText(int64_t Ms) {
    const int32_t zone = ZTRP.TimeZoneUTC_Sec;
    const time_t seconds = static_cast<time_t>(Ms / 1000) + zone;
    tm shifted{};
    gmtime_r(&seconds, &shifted);
    char moment[32];
    std::strftime(moment, sizeof(moment), "%Y-%m-%dT%H:%M:%S", &shifted);
    const int32_t minutes = (zone < 0 ? -zone : zone) / 60;
    char rest[24];
    std::snprintf(rest, sizeof(rest), ".%03d%c%02d:%02d", static_cast<int>(Ms % 1000), zone < 0 ? '-' : '+',
                  static_cast<int>(minutes / 60 % 100), static_cast<int>(minutes % 60));
    return std::string(moment) + rest;
}

// Milliseconds with three decimals, always with a point whatever the locale.
std::string MsText(double Ms) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), Ms, std::chars_format::fixed, 3);
    return std::string(text, written.ptr);
}

// A CSV field (RFC 4180): quoted when it holds a separator, a quote or blanks at its ends. Texts come
// from the device; a control byte would break the one-line-per-session rule and becomes '?'.
void AddField(std::string& Line, const std::string& Text) {
    std::string clean;
    clean.reserve(Text.size());
    bool quote = !Text.empty() && (Text.front() == ' ' || Text.back() == ' ');
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            clean += '?';
            continue;
        }
        if (c == ',' || c == '"')
            quote = true;
        if (c == '"')
            clean += '"';
        clean += c;
    }
    if (quote)
        clean = '"' + clean + '"';
    Line += clean;
    Line += ',';
}

}  // namespace

TZeltoKavixAudit::~TZeltoKavixAudit() {
    Close();
}

std::string TZeltoKavixAudit::DefaultPath() {
    return std::string(ZTRP.myAPP_ModulePath) + "/Fabrica/provisioning.csv";
}

std::string TZeltoKavixAudit::Line(const TZeltoKavixAuditEntry& Entry) {
    std::string line;
    AddField(line, TimeText(Entry.EndedMs));
    AddField(line, Entry.PeerAddress);
    AddField(line, Entry.MacAddress);
    AddField(line, std::to_string(Entry.KavixModelo));
    AddField(line, Entry.VersaoAtualizador);
    AddField(line, Entry.VersaoFirmware);
    AddField(line, Entry.VersaoHardware);
    for (const int32_t result : Entry.Results)
        AddField(line, result == TZeltoKavixAuditEntry::NotRun ? std::string() : std::to_string(result));
    AddField(line, std::to_string(Entry.Passes));
    line += MsText(Entry.DurationMs);
    line += '\n';
    return line;
}

int TZeltoKavixAudit::Open(const std::string& FileName) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixAudit::Open", "<%s FileName=[%s]>\n", FileName.c_str());
    int result = 0;
    trace.Run([&] {
        TZeltoMutex::Guard guard(mutex);
        if (fd >= 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Registro de provisionamento ja aberto: [%s]\n", fileName.c_str());
            return;
        }
        const size_t slash = FileName.rfind('/');
        if (slash != std::string::npos && slash > 0)
            ZTRP.CreatePath(FileName.substr(0, slash).c_str(), 1);
        fd = open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao abrir o registro de provisionamento [%s]: %s\n",
                      FileName.c_str(), std::strerror(errno));
            return;
        }
        fileName = FileName;
        struct stat facts {};
        if (fstat(fd, &facts) == 0 && facts.st_size == 0 && WriteWhole(Header) != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao gravar o cabecalho do registro de provisionamento [%s]\n",
                      FileName.c_str());
            close(fd);
            fd = -1;
            return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

void TZeltoKavixAudit::Close() {
    TZeltoMutex::Guard guard(mutex);
    if (fd < 0)
        return;
    // The lines are already in the system's hands; this makes them survive a power cut as well.
    fdatasync(fd);
    close(fd);
    fd = -1;
}

bool TZeltoKavixAudit::IsOpen() const {
    TZeltoMutex::Guard guard(mutex);
    return fd >= 0;
}

int TZeltoKavixAudit::Write(const TZeltoKavixAuditEntry& Entry) {
    const std::string line = Line(Entry);
    TZeltoMutex::Guard guard(mutex);
    if (fd >= 0 && WriteWhole(line) == 1) {
        linesWritten++;
        return 1;
    }
    linesLost++;
    showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixAudit::Write", __LINE__,
              "Falha ao gravar no registro de provisionamento [%s], linhas perdidas=[%llu]\n",
              fileName.c_str(), static_cast<unsigned long long>(linesLost));
    return 0;
}

// One write for the whole text, so that readers never see half a line; a short write (a full disk)
// is taken back.
int TZeltoKavixAudit::WriteWhole(const std::string& Text) {
    const off_t before = lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t written = write(fd, Text.data() + done, Text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (before < 0 || ftruncate(fd, before) != 0)
                showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixAudit::WriteWhole", __LINE__,
                          "Linha incompleta no registro de provisionamento [%s]\n", fileName.c_str());
            return 0;
        }
        done += static_cast<size_t>(written);
    }
    return 1;
}

uint64_t TZeltoKavixAudit::LinesWritten() const {
    TZeltoMutex::Guard guard(mutex);
    return linesWritten;
}

uint64_t TZeltoKavixAudit::LinesLost() const {
    TZeltoMutex::Guard guard(mutex);
    return linesLost;
}
