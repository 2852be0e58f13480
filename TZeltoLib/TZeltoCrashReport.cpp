/*
 * Sends the crash files a crash handler left in the program's Crash folder to the web info
 * service, and keeps that folder in bounds. SendPending lists the pending files newest first and
 * takes each one by renaming it with a ".sending-<pid>" ending. ReadCrash then turns the file into
 * report content with the log's tail, and Settle removes the file, gives it back, sets it aside as
 * invalid or counts a refusal in its name. Tidy gives back the files of senders that no longer run
 * and removes the oldest kept files beyond MaxFiles. A file's whole state is carried by its name.
 */
#include "TZeltoCrashReport.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "TZeltoCrashHandler.h"
#include "TZeltoDebug.h"
#include "TZeltoJSON.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoServiceWebInfo.h"

namespace {

constexpr const char* kName = "TZeltoCrashReport::SendPending";
constexpr std::string_view kLogEnd = "LogFileEnd";
constexpr std::string_view kModule = "ModuleName";
constexpr std::string_view kLogPath = "LogFilePath";
constexpr std::string_view kInvalid = ".invalid";
// Followed by the taking process's pid, so that Tidy can tell whether the taker still runs.
constexpr std::string_view kTaken = ".sending-";

namespace fs = std::filesystem;

// What a crash file's name tells: "crash-<seconds>-<pid>[.r<refusals>]" and the ending.
struct TCrashName {
    fs::path path;
    uint64_t seconds = 0;
    uint64_t pid = 0;
    int refusals = 0;
    std::string ending;  // ".json", ".json.invalid" or ".json.sending-<pid>"
};

// Reads a decimal number at the front of text and moves text past it; with no digit at the front
// (empty text too) it fails and text is left as it was.
bool ReadNumber(std::string_view& text, uint64_t* value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// Example: "crash-1700-42.r2.json.invalid" gives seconds 1700, pid 42, refusals 2 and ending
// ".json.invalid"; a name whose number is not followed by ".json" or ".r<digits>" is not a crash
// file.
bool ParseName(const fs::path& path, TCrashName* name) {
    const std::string file = path.filename().string();
    std::string_view text = file;
    if (!text.starts_with(TZeltoCrashHandler::FilePrefix))
        return false;
    text.remove_prefix(std::string_view(TZeltoCrashHandler::FilePrefix).size());
    uint64_t refusals = 0;
    if (!ReadNumber(text, &name->seconds) || !text.starts_with("-"))
        return false;
    text.remove_prefix(1);
    if (!ReadNumber(text, &name->pid))
        return false;
    if (text.starts_with(".r")) {
        text.remove_prefix(2);
        if (!ReadNumber(text, &refusals))
            return false;
    }
    if (!text.starts_with(TZeltoCrashHandler::FileSuffix))
        return false;
    name->path = path;
    // Capped so that a huge count in a name still fits the int.
    name->refusals = static_cast<int>(std::min<uint64_t>(refusals, 1000));
    name->ending = std::string(text);
    return true;
}

// The crash files of the folder with the ending Accept allows, newest first.
template <typename Accept>
std::vector<TCrashName> CrashFiles(const char* folder, Accept accept) {
    std::vector<TCrashName> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        TCrashName name;
        if (entry.is_regular_file(error) && ParseName(entry.path(), &name) && accept(name.ending))
            files.push_back(name);
    }
    // Newest first by seconds, with the larger pid first between files of the same second.
    std::sort(files.begin(), files.end(), [](const TCrashName& a, const TCrashName& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.pid > b.pid;
    });
    return files;
}

// The name a crash file has once the service refused it Refusals times.
fs::path PendingName(const TCrashName& name, int refusals) {
    // Example: seconds 1700, pid 42, refusals 1 gives "crash-1700-42.r1.json"; with 0 refusals the
    // ".r" part is left out.
    std::string file =
        TZeltoCrashHandler::FilePrefix + std::to_string(name.seconds) + "-" + std::to_string(name.pid);
    if (refusals > 0)
        file += ".r" + std::to_string(refusals);
    return name.path.parent_path() / (file + TZeltoCrashHandler::FileSuffix);
}

// Up to Size bytes of the log before End, from the first whole line on.
std::string LogTail(const std::string& logPath, int64_t end, int32_t size) {
    if (logPath.empty() || end <= 0 || size <= 0)
        return "";
    std::ifstream in(logPath, std::ios::binary);
    // Example: end 1000, size 300 gives start 700 and a 300-byte read; the text up to its first
    // newline is then dropped, because it may be the back half of a line.
    const int64_t start = std::max<int64_t>(0, end - size);
    std::string text(static_cast<size_t>(end - start), '\0');
    // A log now shorter than end (or missing) fails the read and gives no tail.
    if (!in.seekg(start) || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return "";
    const size_t firstLine = text.find('\n');
    if (start > 0 && firstLine != std::string::npos)
        text.erase(0, firstLine + 1);
    return text;
}

void Note(const char* format, const fs::path& file) {
    showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, format, file.c_str());
}

// The file's text, or nothing when it cannot be a crash file.
bool LoadFile(const fs::path& file, TZeltoMemory* text) {
    std::error_code error;
    // Files over MaxFileBytes are never loaded.
    const uintmax_t size = fs::file_size(file, error);
    return !error && size <= TZeltoCrashReport::MaxFileBytes && text->LoadFromFile(file.c_str()) != 0;
}

// The program a pending file names ("" when it names none or cannot be read).
std::string ModuleOf(const fs::path& file) {
    TZeltoMemory text;
    TZeltoJSON crash;
    if (!LoadFile(file, &text) || !crash.LoadFromMemory(&text))
        return "";
    TValueJSON* module = crash.GetValueJSON(0, std::string(kModule).c_str());
    return module != nullptr ? module->ValueVar.GetText() : "";
}

enum class TOutcome { Sent, Refused, Unanswered, Invalid };

TOutcome SendOne(TZeltoServiceWebInfo& service, const fs::path& taken, const std::string& logPath) {
    TZeltoMemory text;
    TZeltoJSON content;
    std::string module;
    if (!LoadFile(taken, &text) ||
        !TZeltoCrashReport::ReadCrash(&text, logPath, service.Settings.ReportMemSize, &content, &module))
        return TOutcome::Invalid;
    if (service.SendExceptContent(&content) != 0)
        return TOutcome::Sent;
    // A failed send counts against the file only when the service answered; with no answer the
    // file waits for a later run unchanged.
    return service.Answered != 0 ? TOutcome::Refused : TOutcome::Unanswered;
}

// What becomes of a taken file after its send.
void Settle(const TCrashName& name, const fs::path& taken, TOutcome outcome) {
    std::error_code error;
    switch (outcome) {
        case TOutcome::Sent:
            fs::remove(taken, error);
            break;
        case TOutcome::Invalid:
            Note("Arquivo de falha invalido, separado: [%s]\n", name.path);
            fs::rename(taken, fs::path(name.path).concat(kInvalid), error);
            break;
        case TOutcome::Unanswered:
            fs::rename(taken, name.path, error);
            break;
        case TOutcome::Refused:
            // Example: refusals 0 renames the file to ".r1.json"; once the count would reach
            // MaxRefusals the file is removed instead.
            if (name.refusals + 1 >= TZeltoCrashReport::MaxRefusals) {
                Note("Arquivo de falha recusado pelo servico 3 vezes, removido: [%s]\n", name.path);
                fs::remove(taken, error);
            } else {
                fs::rename(taken, PendingName(name, name.refusals + 1), error);
            }
            break;
    }
}

}  // namespace

void TZeltoCrashReport::Folder(TZeltoMemory* Out) {
    Out->AddFormat("%s/Crash", ZTRP.myAPP_ModulePath);
}

void TZeltoCrashReport::Tidy() {
    TZeltoMemory folder;
    Folder(&folder);
    std::error_code error;
    // A sender that died while it held a file gives it back.
    for (const TCrashName& name : CrashFiles(folder.GetText(), [](const std::string& ending) {
             return ending.find(kTaken) != std::string::npos;
         })) {
        // The text after ".sending-" is the taker's pid.
        const std::string_view owner =
            std::string_view(name.ending).substr(name.ending.find(kTaken) + kTaken.size());
        uint64_t pid = 0;
        std::string_view digits = owner;
        // Only a taker that kill(pid, 0) still reaches keeps its file; any other taken file is
        // renamed back under its pending name, refusals kept.
        if (ReadNumber(digits, &pid) && pid > 0 && pid <= INT32_MAX && kill(static_cast<pid_t>(pid), 0) == 0)
            continue;
        fs::rename(name.path, PendingName(name, name.refusals), error);
    }
    // Both pending and invalid files count against MaxFiles; since the list is newest first, the
    // loop below removes the oldest.
    const std::vector<TCrashName> kept = CrashFiles(folder.GetText(), [](const std::string& ending) {
        return ending == TZeltoCrashHandler::FileSuffix || ending.ends_with(kInvalid);
    });
    for (size_t i = MaxFiles; i < kept.size(); i++) {
        Note("Arquivo de falha antigo removido (mais de 20 guardados): [%s]\n", kept[i].path);
        fs::remove(kept[i].path, error);
    }
}

int TZeltoCrashReport::ReadCrash(TZeltoMemory* Text, const std::string& LogPath, int MemSize,
                                 TZeltoJSON* Content, std::string* Module) {
    TZeltoJSON crash;
    if (!crash.LoadFromMemory(Text))
        return 0;
    TZeltoList* members = crash.GetListValue(0);
    if (members == nullptr)
        return 0;
    int64_t end = -1;
    std::string crashLog;
    Module->clear();
    int ok = 1;
    // The three bookkeeping members are taken out of the report; every other member is copied into
    // Content as it stands.
    for (uint32_t i = 0; i < members->Count; i++) {
        auto* member = static_cast<TValueJSON*>(members->GetItem(i));
        const std::string_view name = member->NameVar.GetText();
        if (name == kLogEnd)
            end = ZTRP.TextToInt(member->ValueVar.GetText());
        else if (name == kModule)
            *Module = member->ValueVar.GetText();
        else if (name == kLogPath)
            crashLog = member->ValueVar.GetText();
        else
            ok &= Content->Add(member->NameVar.GetText(), member->ValueVar.GetText(),
                               member->ScapeValue.GetText(), member->IsObjectValue, nullptr);
    }
    // A file that names no program, or whose members could not all be copied, is invalid.
    if (Module->empty() || ok == 0)
        return 0;
    // Only the log the crashed run wrote tells what led to the crash.
    if (MemSize > 0)
        Content->Add("LogFile", crashLog == LogPath ? LogTail(LogPath, end, MemSize).c_str() : "");
    // The result of this last Add is what ReadCrash returns when all else succeeded.
    return Content->Add("ReportMemSize", static_cast<int32_t>(MemSize));
}

// Returns how many files were sent. Stop is checked before each file, so a send under way always
// runs to its end.
int TZeltoCrashReport::SendPending(TZeltoServiceWebInfo& Service, const std::string& LogPath,
                                   const std::atomic<bool>& Stop) {
    TZeltoMemory folder;
    Folder(&folder);
    const std::string self = ZTRP.myAPP_ModuleName != nullptr ? ZTRP.myAPP_ModuleName : "";
    const std::string takenEnding = std::string(kTaken) + std::to_string(getpid());
    int sent = 0;
    int tried = 0;
    for (const TCrashName& name : CrashFiles(folder.GetText(), [](const std::string& ending) {
             return ending == TZeltoCrashHandler::FileSuffix;
         })) {
        // MaxPerRun bounds the files taken in one run, not the files looked at.
        if (Stop || tried == MaxPerRun)
            break;
        // A file that names no program, or cannot be read, is taken anyway: SendOne then finds it
        // invalid and Settle sets it aside.
        const std::string module = ModuleOf(name.path);
        if (!module.empty() && module != self)
            continue;  // the other program's crash: that program sends it
        // Taken by a rename: another sender that lists the folder now finds it gone.
        const fs::path taken = fs::path(name.path).concat(takenEnding);
        std::error_code error;
        // A failed rename means another sender took the file first (or it is gone); it is skipped
        // and not counted as tried.
        fs::rename(name.path, taken, error);
        if (error)
            continue;
        tried++;
        const TOutcome outcome = SendOne(Service, taken, LogPath);
        sent += outcome == TOutcome::Sent ? 1 : 0;
        Settle(name, taken, outcome);
    }
    return sent;
}
