// What the reporting code reads from outside: the service's answer, and a crash file read back at the
// next start. Besides crashes, leaks and reads past the input, a finding is an answer that reads
// differently from what it says: an answer built from the input (a "result" word, a message, echo
// bytes and a result value, Base64-encoded here on their own) must give exactly those back, and raw
// bytes may be read as TRUE only when they hold that word. A crash file written as the handler writes
// one must read back with its program, function and line, and nothing of the handler's bookkeeping
// may reach the report.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TZeltoCrashReport.h"
#include "TZeltoJSON.h"
#include "TZeltoMemory.h"
#include "TZeltoServiceWebInfo.h"

namespace {

TZeltoServiceWebInfo& Service() {
    static auto* service = new TZeltoServiceWebInfo(TZeltoWebInfoSettings());
    return *service;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<uint8_t>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// A text the service may put inside quotes: printable, without quotes or backslashes.
std::string PlainText(std::string_view bytes) {
    std::string out;
    for (char c : bytes)
        out += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '_';
    return out;
}

std::string Bytes(const TZeltoMemory& memory) {
    return memory.FileData != nullptr
               ? std::string(reinterpret_cast<const char*>(memory.FileData), memory.LenFileData)
               : "";
}

int Take(std::string_view answer, TZeltoJSON* value) {
    TZeltoMemory text;
    text.Add(answer.data(), static_cast<uint32_t>(answer.size()));
    return Service().TakeAnswer(&text, value);
}

// Raw bytes as an answer: read the same way twice, and TRUE only when they say so.
void RawAnswer(std::string_view data) {
    TZeltoJSON value;
    const int first = Take(data, &value);
    const std::string message = Bytes(Service().ResultMsg);
    const std::string echo = Bytes(Service().ResultEcho);
    if (first == 1 &&
        (Lower(data).find("true") == std::string::npos || Lower(data).find("result") == std::string::npos))
        std::abort();
    if (echo.size() > data.size() || message.size() > data.size() + 64)
        std::abort();
    if (Take(data, &value) != first || Bytes(Service().ResultMsg) != message ||
        Bytes(Service().ResultEcho) != echo)
        std::abort();
}

// An answer built from the input: it must read back as built.
void BuiltAnswer(std::string_view data) {
    static constexpr const char* kWords[] = {"TRUE", "true", "tRuE", "FALSE", "", "TRUE "};
    if (data.size() < 3)
        return;
    const std::string word = kWords[static_cast<uint8_t>(data[0]) % std::size(kWords)];
    const size_t cut1 = 3 + static_cast<uint8_t>(data[1]) % (data.size() - 2);
    const size_t cut2 =
        cut1 + (data.size() > cut1 ? static_cast<uint8_t>(data[2]) % (data.size() - cut1 + 1) : 0);
    const std::string message = PlainText(data.substr(3, cut1 - 3));
    const std::string_view echo = data.substr(cut1, cut2 - cut1);
    const std::string inner = PlainText(data.substr(cut2));
    const std::string answer = R"({"result":")" + word + R"(","result_msg":")" + message +
                               R"(","result_echo":")" + Base64(echo) + R"(","result_value":")" +
                               Base64(R"({"k":")" + inner + R"("})") + R"("})";
    TZeltoJSON value;
    const int result = Take(answer, &value);
    if (result != ((word == "TRUE" || word == "true" || word == "tRuE") ? 1 : 0))
        std::abort();
    if (Bytes(Service().ResultMsg) != message || Bytes(Service().ResultEcho) != echo)
        std::abort();
    const char* k = value.GetValue("k");
    if (inner.empty() ? k != nullptr && *k != '\0' : (k == nullptr || k != inner))
        std::abort();
}

void RawCrash(std::string_view data) {
    TZeltoMemory text;
    text.Add(data.data(), static_cast<uint32_t>(data.size()));
    TZeltoJSON content;
    std::string module;
    if (!TZeltoCrashReport::ReadCrash(&text, "", 10240, &content, &module))
        return;
    if (module.empty() || !content.EncodeJSON())
        std::abort();
    // The handler's own bookkeeping never reaches the report; the size always closes it.
    TZeltoList* members = content.GetListValue(0);
    if (members == nullptr || members->Count == 0)
        std::abort();
    for (uint32_t i = 0; i < members->Count; i++) {
        const std::string_view name = static_cast<TValueJSON*>(members->GetItem(i))->NameVar.GetText();
        if (name == "LogFileEnd" || name == "ModuleName" || name == "LogFilePath")
            std::abort();
    }
    const auto* last = static_cast<TValueJSON*>(members->GetItem(members->Count - 1));
    if (std::string_view(last->NameVar.GetText()) != "ReportMemSize" ||
        std::string_view(last->ValueVar.GetText()) != "10240")
        std::abort();
}

// A crash file as the handler writes it, from the input's texts: it reads back whole.
void BuiltCrash(std::string_view data) {
    if (data.size() < 2)
        return;
    const size_t cut = 1 + static_cast<uint8_t>(data[0]) % (data.size() - 1);
    const std::string module = PlainText(data.substr(1, cut - 1)) + "K";
    const std::string function = PlainText(data.substr(cut)) + "F";
    const uint32_t line = static_cast<uint8_t>(data[data.size() - 1]) * 7u;
    const std::string file =
        R"({"ShowWindow":1,"StateOfExceptionCall":1,"ExceptionCode":11,"ExceptionFlags":1,)"
        R"("ExceptionAddress":0,"File":"a.cpp","Function":")" +
        function + R"(","Line":)" + std::to_string(line) + R"(,"LogFileEnd":-1,"ModuleName":")" + module +
        R"(","LogFilePath":""})";
    TZeltoMemory text;
    text.Add(file.c_str());
    TZeltoJSON content;
    std::string read;
    if (!TZeltoCrashReport::ReadCrash(&text, "", 0, &content, &read) || read != module)
        std::abort();
    const char* shown = content.GetValue("Function");
    if (shown == nullptr || shown != function ||
        content.GetValue_Int("Line", -1) != static_cast<int32_t>(line) ||
        content.GetValueJSON(0, "LogFileEnd") != nullptr || content.GetValueJSON(0, "ModuleName") != nullptr)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 1024 * 1024)
        return 0;
    const std::string_view data(reinterpret_cast<const char*>(Data), Size);
    RawAnswer(data);
    BuiltAnswer(data);
    RawCrash(data);
    BuiltCrash(data);
    return 0;
}
