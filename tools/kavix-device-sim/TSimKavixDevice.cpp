/*
 * Plays one simulated device from a record filled the same way each time for a given seed and
 * index. The constructor fills the record, turns it into the JSON that SEND_KAVIXINFO reports, and
 * puts any option texts into that JSON. Receive gathers the server's bytes until a whole command
 * is framed. Execute then picks the result and content, Answer builds the reply and Deliver cuts
 * it into timed pieces. ApplyConfiguration compares what comes back with the reported JSON, and
 * the commands, results and mismatches it leaves are what Provisioned, WrittenBack and RecordLine
 * read.
 */
#include "TSimKavixDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "TSimJSONScan.h"
#include "TZeltoKavixObject.h"
#include "TZeltoMemory.h"

namespace {

// Answers bigger than the server takes: a member this long before the content.
constexpr size_t kOversizePad = 70 * 1024;
// Between the two pieces of a split answer, so they reach the server apart.
constexpr uint32_t kSplitGapMs = 10;

// Zero-fills the whole field and copies at most Width - 1 bytes, so the field always ends in a
// NUL; a longer text is cut, e.g. 20 bytes into a 16-byte field keep the first 15.
void Put(char* Field, size_t Width, const std::string& Text) {
    std::memset(Field, 0, Width);
    std::memcpy(Field, Text.data(), std::min(Text.size(), Width - 1));
}
// The width comes from sizeof, so field must be an array, not a pointer.
#define PUT(field, text) Put(field, sizeof(field), text)

// Len lowercase hex digits, one draw of Random each; these draws advance the same generator the
// later values of FillRecord come from.
std::string Hex(std::mt19937& Random, size_t Len) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < Len; ++i)
        text += kDigits[Random() % 16];
    return text;
}

// What the server writes over the device's own values; every other member must come back as sent.
bool FactoryMember(const std::string& Key) {
    return Key == "versaoAtualizador" || Key == "versaoFirmware" || Key == "versaoHardware" ||
           Key == "KavixModelo" || Key == "BatteryVoltage";
}

// The JSON text of the record, as a device reports it.
std::string Reported(TZeltoKavixInfo& Info) {
    TZeltoMemory content;
    Info.GenerateJSON(&content, 1, 1);
    // The JSON text is copied from the memory buffer, LenFileData bytes.
    return std::string(reinterpret_cast<const char*>(content.FileData), content.LenFileData);
}

// snprintf cuts a text longer than 63 characters.
std::string Format(const char* Format, uint32_t Value) {
    char text[64];
    std::snprintf(text, sizeof(text), Format, Value);
    return text;
}

}  // namespace

TSimKavixDevice::TSimKavixDevice(const TDeviceSimOptions& Options, uint32_t Index)
    : options(Options), index(Index) {
    // The record is filled and reported once; ReplaceTexts changes only reported, not info, so
    // RecordLine's macAddress is the record's own.
    FillRecord(Options.Seed, Index, info);
    reported = Reported(info);
    ReplaceTexts();
}

// Uses the record of seed 1, device 0, which is the full-width case; a member reported as null
// also counts as a text.
bool TSimKavixDevice::IsTextMember(const std::string& Key) {
    TZeltoKavixInfo info;
    FillRecord(1, 0, info);
    std::vector<TSimLeaf> leaves;
    TSimJSONScan::Leaves(Reported(info), leaves);
    return std::any_of(leaves.begin(), leaves.end(), [&](const TSimLeaf& leaf) {
        return leaf.Key == Key && (leaf.Text || leaf.Value == "null");
    });
}

// From the end backwards, so that the places of the texts not replaced yet stay where they were.
void TSimKavixDevice::ReplaceTexts() {
    std::vector<TSimLeaf> leaves;
    // Nothing changes when there are no option texts or when reported does not scan.
    if (options.Texts.empty() || !TSimJSONScan::Leaves(reported, leaves))
        return;
    std::sort(leaves.begin(), leaves.end(),
              [](const TSimLeaf& a, const TSimLeaf& b) { return a.Begin > b.Begin; });
    for (const TSimLeaf& leaf : leaves) {
        // Every option whose key equals the leaf's name replaces it, whatever part the leaf stands
        // in; the given text goes between quotes as it is.
        for (const auto& [key, text] : options.Texts) {
            if (key == leaf.Key)
                reported.replace(leaf.Begin, leaf.End - leaf.Begin, "\"" + text + "\"");
        }
    }
}

// Every fourth device has its texts at the full width of their fields, every fourth another has
// accents in them; the numbers follow the seed.
void TSimKavixDevice::FillRecord(uint32_t Seed, uint32_t Index, TZeltoKavixInfo& Info) {
    // Seed * 1000003 + Index wraps in 32 bits, and one seed and index always give the same record
    // only while the order of the draws below stays as it is: adding, removing or moving a draw
    // changes every later value.
    std::mt19937 random(Seed * 1000003u + Index);
    Info.Clear();
    const bool full = Index % 4 == 0;
    const bool accents = Index % 4 == 1;
    // For Seed 1 and Index 258 the address below is 02:5A:01:00:01:02; only the low byte of the
    // seed and the low three bytes of the index are used, so indexes 16777216 apart share an
    // address.
    TKavixInfoFabrica& f = Info.infoFabrica;
    // A locally administered address: the seed, then the index.
    PUT(f.macAddress, Format("02:5A:%02X:", Seed & 0xFF) + Format("%02X:", (Index >> 16) & 0xFF) +
                          Format("%02X:", (Index >> 8) & 0xFF) + Format("%02X", Index & 0xFF));
    // Only full-width devices draw hex here, so their later draws fall at other places in the
    // sequence than those of other devices.
    PUT(f.versaoAtualizador, full ? "upd-" + Hex(random, 15) : Format("upd-1.%u", Index % 10));
    PUT(f.versaoFirmware, full ? "fw-" + Hex(random, 16) : Format("fw-2.%u", Index % 7));
    PUT(f.versaoHardware, Format("hw-%u", Index % 3));
    // 0x41000000 plus 0 to 255.
    f.KavixModelo = static_cast<int32_t>(0x41000000u + (random() & 0xFF));
    // 300 to 419 hundredths, i.e. 3.00 to 4.19.
    f.BatteryVoltage = static_cast<float>(300 + random() % 120) / 100.0f;
    TKavixInfoUsuario& u = Info.infoUsuario;
    // Odd indexes report 1, even ones 0.
    u.HasConfig = static_cast<int32_t>(Index % 2);
    PUT(u.dispName, full      ? "Dispositivo-" + Hex(random, 17)
                    : accents ? Format("Estação Medição %u", Index)
                              : Format("dev-%u", Index));
    PUT(u.wifi_SSID, accents ? "Fábrica Linha Três" : Format("linha-%u", Index % 5));
    PUT(u.wifi_Senha, full ? Hex(random, 31) : "s3nh@-" + Hex(random, 6));
    u.wifi_TOConnectSEG = static_cast<int32_t>(5 + random() % 60);
    u.proxy_ServerPort = static_cast<int32_t>(random() % 65536);
    u.proxy_TypeAuthentication = static_cast<int32_t>(random() % 3);
    PUT(u.proxy_Username, full ? Hex(random, 29) : "operador");
    PUT(u.proxy_Password, full ? Hex(random, 29) : "senha-" + Hex(random, 4));
    PUT(u.Proxy_ServerHost, full ? "proxy-" + Hex(random, 85) + ".example" : "proxy.example");
    u.ntp_ServerPort = 123;
    PUT(u.ntp_ServerHost, full ? "ntp-" + Hex(random, 91) + ".example" : "ntp.example");
    PUT(u.plat_ServerHost, full ? "plat-" + Hex(random, 86) + ".example" : "plat.example");
    u.plat_ServerPort = static_cast<int32_t>(random() % 65536);
    u.KavixPlat = static_cast<int32_t>(random() % 4);
    u.req_sleep_timeSEG = static_cast<int32_t>(random() % 3600);
    u.req_qtd_leitura_transmit = static_cast<int32_t>(1 + random() % 100);
    u.NivelLog = static_cast<int32_t>(random() % 5);
    // Each calibration lies in -100 to 99.
    u.CalTemperatura = static_cast<int32_t>(random() % 200) - 100;
    u.CalPressao = static_cast<int32_t>(random() % 200) - 100;
    u.CalUmidade = static_cast<int32_t>(random() % 200) - 100;
    PUT(u.DeviceToken, full ? Hex(random, 59) : Hex(random, 32));
}

// Each byte goes both to pending and to frame; once frame.Take returns true the gathered text is
// executed and both start over.
void TSimKavixDevice::Receive(const uint8_t* Data, size_t Len, std::vector<TSimSend>& Out) {
    // Byte by byte, so that bytes after the end of one command start the next.
    for (size_t i = 0; i < Len; ++i) {
        pending.push_back(static_cast<char>(Data[i]));
        if (!frame.Take(&Data[i], 1))
            continue;
        Execute(pending, Out);
        pending.clear();
        frame = TZeltoKavixAnswerFrame();
    }
}

// A text that does not scan, or has no top-level command, gives an empty name, which is still
// recorded. SilentAt sends nothing and Garbage sends bytes that are not JSON; neither adds to
// results or failures. FailAt swaps in FailResult, and only a result of "0" goes on to the
// command's own work: a failed SET_CONFIG_FABRICA answers 7 and any other command answers 2.
void TSimKavixDevice::Execute(const std::string& Text, std::vector<TSimSend>& Out) {
    std::vector<TSimLeaf> leaves;
    const TSimLeaf* name =
        TSimJSONScan::Leaves(Text, leaves) ? TSimJSONScan::Find(leaves, "", "command") : nullptr;
    const std::string cmd = name != nullptr ? name->Value : "";
    commands.push_back(cmd);
    if (cmd == options.SilentAt)
        return;
    if (options.Garbage) {
        Deliver("\x01garbage, not an answer}", Out);
        return;
    }
    std::string result = cmd == options.FailAt ? options.FailResult : "0";
    const bool ok = result == "0";
    std::string content;
    if (ok && cmd == "SEND_KAVIXINFO") {
        // Odd devices send the content as an array holding the object, even ones as the object.
        content = index % 2 != 0 ? "[" + reported + "]" : reported;
    } else if (ok && cmd == "SET_CONFIG_FABRICA" && !ApplyConfiguration(Text)) {
        result = "7";
    } else if (ok && cmd == "RESTART") {
        restarted = true;
    } else if (ok && cmd != "SEND_KAVIXINFO" && cmd != "SET_CONFIG_FABRICA") {
        result = "2";
    }
    // Any result other than "0", FailResult included, keeps Provisioned false.
    failures += result != "0" ? 1 : 0;
    results.push_back(result);
    // Content stays empty except for SEND_KAVIXINFO, and Answer then leaves the member out.
    Deliver(Answer(cmd, result, content), Out);
}

// Configured when the content holds both parts; then every member the device reported, but the
// factory's own, must be in it with the same bytes.
bool TSimKavixDevice::ApplyConfiguration(const std::string& Text) {
    // The content member is found with TZeltoKavixObject, while the leaves come from the
    // simulator's own scanner, so the text must pass both.
    TZeltoKavixObject command;
    const TKavixMember* member = command.Read(Text) ? command.Find("content") : nullptr;
    std::vector<TSimLeaf> got;
    std::vector<TSimLeaf> sent;
    // Each part is recognized by one member, fabrica.macAddress and usuario.dispName; returning
    // false here leaves configured, configuredWith and mismatched as an earlier call set them.
    if (member == nullptr || !TSimJSONScan::Leaves(Text, got) || !TSimJSONScan::Leaves(reported, sent) ||
        TSimJSONScan::Find(got, "fabrica", "macAddress") == nullptr ||
        TSimJSONScan::Find(got, "usuario", "dispName") == nullptr)
        return false;
    // Once true, configured stays true; a later SET_CONFIG_FABRICA only redoes the comparison.
    configuredWith = std::string(member->Value);
    configured = true;
    mismatched.clear();
    for (const TSimLeaf& leaf : sent) {
        if (FactoryMember(leaf.Key))
            continue;
        const TSimLeaf* back = TSimJSONScan::Find(got, leaf.Part, leaf.Key);
        // A text must come back as a text and a number as a number: "5" in place of 5 is a
        // mismatch.
        if (back == nullptr || back->Value != leaf.Value || back->Text != leaf.Text)
            mismatched.push_back(leaf.Key);
    }
    return true;
}

std::string TSimKavixDevice::Answer(const std::string& Command, const std::string& Result,
                                    const std::string& Content) const {
    // Lead and Trail surround the JSON as given, so bytes can stand before or after it.
    std::string answer = options.Lead + "{\"result\":" + Result + ",\"command\":\"" + Command + "\"";
    if (options.Oversize)
        answer += ",\"pad\":\"" + std::string(kOversizePad, 'x') + "\"";
    if (!Content.empty())
        answer += ",\"content\":" + Content;
    return answer + "}" + options.Trail;
}

void TSimKavixDevice::Deliver(std::string Bytes, std::vector<TSimSend>& Out) const {
    // A piece shorter than two bytes goes whole.
    if (!options.Split || Bytes.size() < 2) {
        Out.push_back({std::move(Bytes), options.SlowMs});
        return;
    }
    // An odd length puts the extra byte in the second piece, which waits 10 ms longer: 41 bytes go
    // as 20 and then 21.
    const size_t half = Bytes.size() / 2;
    Out.push_back({Bytes.substr(0, half), options.SlowMs});
    Out.push_back({Bytes.substr(half), options.SlowMs + kSplitGapMs});
}

std::string TSimKavixDevice::RecordLine(const char* Outcome) const {
    std::string line = "{\"device\":" + std::to_string(index) + ",\"macAddress\":\"" +
                       info.infoFabrica.macAddress + "\",\"outcome\":\"" + Outcome + "\",\"commands\":[";
    for (size_t i = 0; i < commands.size(); ++i)
        line += (i > 0 ? ",\"" : "\"") + commands[i] + "\"";
    // passes counts the SEND_KAVIXINFO commands received, answered or not.
    line += "],\"passes\":" + std::to_string(std::count(commands.begin(), commands.end(), "SEND_KAVIXINFO"));
    line += ",\"results\":[";
    // Results go without quotes, as written in the answers.
    for (size_t i = 0; i < results.size(); ++i)
        line += (i > 0 ? "," : "") + results[i];
    line += "],\"writeback\":\"";
    line += !configured ? "none" : mismatched.empty() ? "match" : "mismatch";
    line += "\",\"mismatched\":[";
    for (size_t i = 0; i < mismatched.size(); ++i)
        line += (i > 0 ? ",\"" : "\"") + mismatched[i] + "\"";
    // sent is the reported JSON after the option texts, received the content as configured, or
    // null.
    line += "],\"sent\":" + reported + ",\"received\":" + (configured ? configuredWith : "null");
    return line + "}";
}
