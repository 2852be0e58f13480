#include "TZeltoKavixAudit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

#include "TZeltoLogText.h"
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

// Appends code point Cp as UTF-8.
void AddUtf8(std::string& Out, uint32_t Cp) {
    if (Cp < 0x80) {
        Out += static_cast<char>(Cp);
    } else if (Cp < 0x800) {
        Out += static_cast<char>(0xC0 | (Cp >> 6));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += static_cast<char>(0xE0 | (Cp >> 12));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Cp >> 18));
        Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// The four hexadecimal digits at Text[At], or -1.
int32_t Hex4(const std::string& Text, size_t At) {
    if (At + 4 > Text.size())
        return -1;
    int32_t value = 0;
    for (size_t i = At; i < At + 4; i++) {
        const char c = Text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The JSON escape at Text[At] (a backslash) decoded into Out; returns the bytes it took. A backslash
// that starts no escape is taken as itself; a lone surrogate becomes U+FFFD.
size_t DecodeEscape(const std::string& Text, size_t At, std::string& Out) {
    if (At + 1 >= Text.size()) {
        Out += '\\';
        return 1;
    }
    static constexpr char kFrom[] = "\"\\/bfnrt";
    static constexpr char kTo[] = "\"\\/\b\f\n\r\t";
    const char kind = Text[At + 1];
    if (const char* simple = std::strchr(kFrom, kind); simple != nullptr && kind != 0) {
        Out += kTo[simple - kFrom];
        return 2;
    }
    const int32_t unit = kind == 'u' ? Hex4(Text, At + 2) : -1;
    if (unit < 0) {
        Out += '\\';
        return 1;
    }
    if (unit >= 0xD800 && unit < 0xDC00 && Text.compare(At + 6, 2, "\\u") == 0) {
        const int32_t low = Hex4(Text, At + 8);
        if (low >= 0xDC00 && low < 0xE000) {
            AddUtf8(Out, 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                             (static_cast<uint32_t>(low) - 0xDC00));
            return 12;
        }
    }
    AddUtf8(Out, unit >= 0xD800 && unit < 0xE000 ? kReplacement : static_cast<uint32_t>(unit));
    return 6;
}

// A device's text as the record shows it: JSON escapes decoded, then valid UTF-8 with U+FFFD for
// each byte that starts no character.
std::string ReadableText(const std::string& Text) {
    std::string decoded;
    decoded.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        if (Text[i] == '\\') {
            i += DecodeEscape(Text, i, decoded);
        } else {
            decoded += Text[i++];
        }
    }
    std::string clean;
    clean.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size();) {
        const size_t length = TZeltoLogText::Utf8Length(
            reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size(), i);
        if (length == 0) {
            AddUtf8(clean, kReplacement);
            i++;
            continue;
        }
        clean.append(decoded, i, length);
        i += length;
    }
    return clean;
}

// A CSV field (RFC 4180): quoted when it holds a separator, a quote or blanks at its ends. A text that
// a spreadsheet would take for a formula gets a leading single quote; a control byte would break the
// one-line-per-session rule and becomes '?'.
void AddField(std::string& Line, const std::string& Text) {
    const std::string readable = ReadableText(Text);
    std::string clean;
    clean.reserve(readable.size() + 3);
    if (!readable.empty() && std::strchr("=+-@\t\r", readable.front()) != nullptr)
        clean += '\'';
    bool quote = !readable.empty() && (readable.front() == ' ' || readable.back() == ' ');
    for (const char c : readable) {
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

// A number the program made: written as it is, never taken for a formula guard's case.
void AddNumber(std::string& Line, const std::string& Number) {
    Line += Number;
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
    AddNumber(line, TimeText(Entry.EndedMs));
    AddField(line, Entry.PeerAddress);
    AddField(line, Entry.MacAddress);
    AddNumber(line, std::to_string(Entry.KavixModelo));
    AddField(line, Entry.VersaoAtualizador);
    AddField(line, Entry.VersaoFirmware);
    AddField(line, Entry.VersaoHardware);
    for (const int32_t result : Entry.Results)
        AddNumber(line, result == TZeltoKavixAuditEntry::NotRun ? std::string() : std::to_string(result));
    AddNumber(line, std::to_string(Entry.Passes));
    line += MsText(Entry.DurationMs);
    line += '\n';
    return line;
}

int TZeltoKavixAudit::Open(const std::string& FileName) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixAudit::Open", "<%s FileName=[%s]>\n", FileName.c_str());
    int result = 0;
    bool changed = false;
    trace.Run([&] {
        TZeltoMutex::Guard guard(mutex);
        if (fd >= 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Registro de provisionamento ja aberto: [%s]\n", fileName.c_str());
            return;
        }
        fileName = FileName;
        if (OpenFile() != 1) {
            changed = GoDown(errno, "abrir o arquivo");
            return;
        }
        if (Reserve() != 1) {
            changed = GoDown(errno, "reservar espaço no arquivo");
            return;
        }
        changed = GoUp();
        result = 1;
    });
    Tell(changed);
    return trace.Leave(result);
}

// The file, its folder and its header; 0 with errno telling why not.
int TZeltoKavixAudit::OpenFile() {
    const size_t slash = fileName.rfind('/');
    if (slash != std::string::npos && slash > 0)
        ZTRP.CreatePath(fileName.substr(0, slash).c_str(), 1);
    fd = open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    struct stat facts {};
    if (fstat(fd, &facts) == 0 && facts.st_size == 0 && WriteWhole(Header) != 1) {
        const int error = errno;
        close(fd);
        fd = -1;
        errno = error;
        return 0;
    }
    return 1;
}

// Sets ReserveBytes aside beyond the end of the file (its size unchanged); a file system that cannot
// set space aside is trusted to take the line when it comes.
int TZeltoKavixAudit::Reserve() {
    if (fd < 0) {
        errno = EBADF;
        return 0;
    }
    struct stat facts {};
    if (fstat(fd, &facts) != 0)
        return 0;
    int result = 0;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, facts.st_size, ReserveBytes);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS ? 1 : 0;
}

bool TZeltoKavixAudit::GoDown(int Error, const char* What) {
    std::string reason = std::string("não foi possível ") + What + ": " + std::strerror(Error);
    const bool changed = !down || reason != problem;
    down = true;
    problem = std::move(reason);
    if (changed)
        showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixAudit", __LINE__,
                  "Registro de provisionamento [%s] parado: %s\n", fileName.c_str(), problem.c_str());
    return changed;
}

bool TZeltoKavixAudit::GoUp() {
    if (!down)
        return false;
    down = false;
    problem.clear();
    showDEBUG(DBG_WARN, __FILE__, "TZeltoKavixAudit", __LINE__,
              "Registro de provisionamento [%s] gravando de novo\n", fileName.c_str());
    return true;
}

void TZeltoKavixAudit::Tell(bool Changed) {
    TStateChanged hook = nullptr;
    void* context = nullptr;
    bool isDown = false;
    {
        TZeltoMutex::Guard guard(mutex);
        hook = stateChanged;
        context = stateContext;
        isDown = down;
    }
    if (Changed && hook != nullptr)
        hook(context, isDown);
}

void TZeltoKavixAudit::SetStateChanged(TStateChanged Hook, void* Context) {
    TZeltoMutex::Guard guard(mutex);
    stateChanged = Hook;
    stateContext = Context;
}

void TZeltoKavixAudit::Close() {
    TZeltoMutex::Guard guard(mutex);
    down = false;
    problem.clear();
    if (fd < 0)
        return;
    // The room set aside goes back to the disk.
    struct stat facts {};
    if (fstat(fd, &facts) == 0)
        (void)!ftruncate(fd, facts.st_size);
    // The lines are already in the system's hands; this makes them survive a power cut as well.
    fdatasync(fd);
    close(fd);
    fd = -1;
}

bool TZeltoKavixAudit::IsOpen() const {
    TZeltoMutex::Guard guard(mutex);
    return fd >= 0;
}

bool TZeltoKavixAudit::IsDown() const {
    TZeltoMutex::Guard guard(mutex);
    return down;
}

std::string TZeltoKavixAudit::Problem() const {
    TZeltoMutex::Guard guard(mutex);
    return problem;
}

int TZeltoKavixAudit::Ready() {
    bool changed = false;
    int result = 0;
    {
        TZeltoMutex::Guard guard(mutex);
        if (down || fd < 0)
            return 0;
        result = Reserve();
        if (result == 0)
            changed = GoDown(errno, "reservar espaço no arquivo");
    }
    Tell(changed);
    return result;
}

int TZeltoKavixAudit::Retry() {
    bool changed = false;
    int result = 0;
    {
        TZeltoMutex::Guard guard(mutex);
        if (!down)
            return fd >= 0 ? 1 : 0;
        // Opened afresh: the folder may have come back, or the file been moved away.
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        result = OpenFile();
        if (result == 1)
            result = Reserve();
        if (result == 1) {
            changed = GoUp();
        } else if (fd >= 0) {
            (void)GoDown(errno, "reservar espaço no arquivo");
        } else {
            (void)GoDown(errno, "abrir o arquivo");
        }
    }
    Tell(changed);
    return result;
}

int TZeltoKavixAudit::Write(const TZeltoKavixAuditEntry& Entry) {
    const std::string line = Line(Entry);
    bool changed = false;
    int result = 0;
    {
        TZeltoMutex::Guard guard(mutex);
        if (fd >= 0 && WriteWhole(line) == 1) {
            linesWritten++;
            result = 1;
        } else {
            const int error = fd >= 0 ? errno : EBADF;
            linesLost++;
            showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixAudit::Write", __LINE__,
                      "Falha ao gravar no registro de provisionamento [%s], linhas perdidas=[%llu]\n",
                      fileName.c_str(), static_cast<unsigned long long>(linesLost));
            changed = GoDown(error, "gravar no arquivo");
        }
    }
    Tell(changed);
    return result;
}

// One write for the whole text, so that readers never see half a line; a short write (a full disk)
// is taken back. 0 with errno telling why.
int TZeltoKavixAudit::WriteWhole(const std::string& Text) {
    const off_t before = lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t written = write(fd, Text.data() + done, Text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written == 0 ? ENOSPC : errno;
            if (before < 0 || ftruncate(fd, before) != 0)
                showDEBUG(DBG_ERROR, __FILE__, "TZeltoKavixAudit::WriteWhole", __LINE__,
                          "Linha incompleta no registro de provisionamento [%s]\n", fileName.c_str());
            errno = error;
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
