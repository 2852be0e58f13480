#include "TZeltoCrashReport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../TZeltoPlatform/TZeltoCrashHandler.h"
#include "TZeltoDebug.h"
#include "TZeltoJSON.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoServiceWebInfo.h"

namespace {

constexpr const char* kName = "TZeltoCrashReport::SendPending";
constexpr const char* kLogEnd = "LogFileEnd";

namespace fs = std::filesystem;

std::vector<fs::path> PendingFiles(const char* folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && name.starts_with(TZeltoCrashHandler::FilePrefix) &&
            name.ends_with(TZeltoCrashHandler::FileSuffix))
            files.push_back(entry.path());
    }
    // The names carry the crash's time first, so name order is age order (for equal digit counts).
    std::sort(files.begin(), files.end());
    return files;
}

// Up to Size bytes of the log before End, from the first whole line on.
std::string LogTail(const std::string& logPath, int64_t end, int32_t size) {
    if (logPath.empty() || end <= 0 || size <= 0)
        return "";
    std::ifstream in(logPath, std::ios::binary);
    const int64_t start = std::max<int64_t>(0, end - size);
    std::string text(static_cast<size_t>(end - start), '\0');
    if (!in.seekg(start) || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return "";
    const size_t firstLine = text.find('\n');
    if (start > 0 && firstLine != std::string::npos)
        text.erase(0, firstLine + 1);
    return text;
}

// The crash's members in order, without the log position, then the log tail and its size.
int BuildContent(TZeltoJSON& crash, const std::string& logPath, int32_t memSize, TZeltoJSON* content) {
    TZeltoList* members = crash.GetListValue(0);
    if (members == nullptr)
        return 0;
    for (uint32_t i = 0; i < members->Count; i++) {
        auto* member = static_cast<TValueJSON*>(members->GetItem(i));
        if (std::string_view(member->NameVar.GetText()) == kLogEnd)
            continue;
        content->Add(member->NameVar.GetText(), member->ValueVar.GetText(), member->ScapeValue.GetText(),
                     member->IsObjectValue, nullptr);
    }
    const int64_t end = ZTRP.TextToInt(crash.GetValue(0, kLogEnd, "-1"));
    if (memSize > 0)
        content->Add("LogFile", LogTail(logPath, end, memSize).c_str());
    return content->Add("ReportMemSize", memSize);
}

// 1 sent, 0 not taken (kept for the next start), -1 not a crash file (set aside).
int SendOne(TZeltoServiceWebInfo& service, const fs::path& file, const std::string& logPath) {
    std::error_code error;
    TZeltoJSON crash;
    TZeltoJSON content;
    const bool small = fs::file_size(file, error) <= TZeltoCrashReport::MaxFileBytes && !error;
    TZeltoMemory text;
    if (!small || !text.LoadFromFile(file.c_str()) || !crash.LoadFromMemory(&text) ||
        !BuildContent(crash, logPath, service.Settings.ReportMemSize, &content))
        return -1;
    return service.SendExceptContent(&content) != 0 ? 1 : 0;
}

}  // namespace

void TZeltoCrashReport::Folder(TZeltoMemory* Out) {
    Out->AddFormat("%s/Crash", ZTRP.myAPP_ModulePath);
}

int TZeltoCrashReport::SendPending(TZeltoServiceWebInfo& Service, const std::string& LogPath,
                                   const std::atomic<bool>& Stop) {
    TZeltoMemory folder;
    Folder(&folder);
    int sent = 0;
    int tried = 0;
    for (const fs::path& file : PendingFiles(folder.GetText())) {
        if (Stop || tried++ == MaxPerRun)
            break;
        std::error_code error;
        const int outcome = SendOne(Service, file, LogPath);
        if (outcome < 0) {
            showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__, "Arquivo de falha invalido, separado: [%s]\n",
                      file.c_str());
            fs::rename(file, fs::path(file).concat(".invalid"), error);
        } else if (outcome > 0) {
            sent++;
            fs::remove(file, error);
        }
    }
    return sent;
}
