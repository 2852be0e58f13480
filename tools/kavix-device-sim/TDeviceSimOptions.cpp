/*
 * Reads kavix-device-sim's command line into TDeviceSimOptions. Parse hands
 * ToolSupport::ParseArguments two callbacks: SetFlag for the four bare switches, and SetValue for
 * every option that takes the next argument. SetValue checks each value by its kind (loopback
 * address, command name, JSON scalar, escaped bytes, texts file, bounded number) before storing
 * it. Parse then requires --server and caps Concurrency at Devices. Values are stored as they
 * arrive, so an option given twice keeps its last good value.
 */
#include "TDeviceSimOptions.h"

#include "ToolSupport.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "TSimJSONScan.h"
#include "TSimKavixDevice.h"

namespace {

// \r, \n, \t, \\ and \xNN written out in an option's value, as bytes.
bool Unescape(const char* Text, std::string& Bytes) {
    // Bytes is emptied first, so a repeated --lead or --trail replaces the earlier value instead
    // of adding to it.
    Bytes.clear();
    for (const char* p = Text; *p != 0; ++p) {
        if (*p != '\\') {
            Bytes += *p;
            continue;
        }
        // A backslash at the very end reads the terminating zero here, which falls to the else
        // branch and fails instead of stepping past the end.
        const char c = *++p;
        if (c == 'r' || c == 'n' || c == 't' || c == '\\') {
            Bytes += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
        } else if (c == 'x' && std::isxdigit(static_cast<unsigned char>(p[1])) &&
                   std::isxdigit(static_cast<unsigned char>(p[2]))) {
            // Two hex digits give one byte, so \x0a becomes byte 10. p then lands on the second
            // digit, and the loop's ++p steps past it.
            Bytes += static_cast<char>(std::stoi(std::string(p + 1, 2), nullptr, 16));
            p += 2;
        } else {
            // Any other escape, or \x without two hex digits after it, makes the whole value bad.
            return false;
        }
    }
    return true;
}

// Null is checked first because the option may be the last argument, with no value after it.
bool IsCommand(const char* text) {
    return text != nullptr &&
           (std::strcmp(text, "SEND_KAVIXINFO") == 0 || std::strcmp(text, "SET_CONFIG_FABRICA") == 0 ||
            std::strcmp(text, "RESTART") == 0);
}

}  // namespace

const char* TDeviceSimOptions::Usage() {
    return "usage: kavix-device-sim --server 127.0.0.1 [--port 4358] [--devices N] [--concurrency C]\n"
           "                        [--discover] [--fail-at CMD] [--silent-at CMD] [--fail-result R]\n"
           "                        [--split] [--slow MS] [--garbage] [--oversize] [--record FILE]\n"
           "                        [--seed S] [--timeout-ms MS] [--texts FILE] [--lead BYTES] [--trail "
           "BYTES]\n"
           "Plays N networked devices, C at a time, against a production server on this computer's\n"
           "loopback interface. CMD is SEND_KAVIXINFO, SET_CONFIG_FABRICA or RESTART; R is a JSON value\n"
           "(3, '\"erro\"', null). FILE holds a JSON object of texts the devices report instead of their "
           "own\n"
           "({\"wifi_Senha\":\"a\\\"b\"}), sent as the file writes them; every device checks that each text\n"
           "comes back byte for byte. BYTES (\\r \\n \\t \\\\ \\xNN) go before or after every answer.\n"
           "Exits 0 when every device ended as expected: provisioned with its texts back as sent, or with a\n"
           "fault option turned away by the server.\n";
}

bool TDeviceSimOptions::IsLoopbackUnicast(const in_addr& Address) {
    const uint32_t host = ntohl(Address.s_addr);
    return (host >> 24) == 127 && host != 0x7FFFFFFFu;
}

bool TDeviceSimOptions::SetServer(const char* Value) {
    in_addr address{};
    // inet_pton returns 1 only for a dotted IPv4 address, so a host name such as localhost is
    // refused as well as any non-loopback address.
    if (Value == nullptr || inet_pton(AF_INET, Value, &address) != 1 || !IsLoopbackUnicast(address))
        return false;
    Server = address;
    return true;
}

int TDeviceSimOptions::Parse(int argc, char** argv, std::string& Error) {
    bool haveServer = false;
    const int parsed = ToolSupport::ParseArguments(
        argc, argv, [this](const std::string& Option) { return SetFlag(Option); },
        [this, &haveServer](const std::string& Option, const char* Value) {
            // Set on the option's name alone; a bad --server value already makes ParseArguments
            // fail.
            haveServer = haveServer || Option == "--server";
            return SetValue(Option, Value);
        },
        Error);
    if (parsed == 1 && !haveServer) {
        Error = "--server is required";
        return -1;
    }
    // A bad or missing value for --server gets the accepted form appended to the error.
    if (parsed < 0 && Error.find("--server") != std::string::npos)
        Error += " (only a unicast loopback address such as 127.0.0.1)";
    // Clamped only after every option is read, so order does not matter: --concurrency 10
    // --devices 3 runs 3 devices at a time.
    Concurrency = Concurrency > Devices ? Devices : Concurrency;
    return parsed;
}

bool TDeviceSimOptions::SetFlag(const std::string& Option) {
    // Only these four switches take no value. Anything else returns false, so ParseArguments hands
    // it to SetValue with the next argument.
    bool* flag = Option == "--discover"   ? &Discover
                 : Option == "--split"    ? &Split
                 : Option == "--garbage"  ? &Garbage
                 : Option == "--oversize" ? &Oversize
                                          : nullptr;
    if (flag != nullptr)
        *flag = true;
    return flag != nullptr;
}

int TDeviceSimOptions::SetValue(const std::string& Option, const char* Value) {
    if (Option == "--server")
        return SetServer(Value) ? 1 : 0;
    if (Option == "--fail-at" || Option == "--silent-at") {
        if (!IsCommand(Value))
            return 0;
        (Option == "--fail-at" ? FailAt : SilentAt) = Value;
        return 1;
    }
    if (Option == "--fail-result") {
        // IsValue accepts a single JSON scalar, so 3, "erro" and null pass, but [3] or 3 4 do not.
        if (Value == nullptr || !TSimJSONScan::IsValue(Value))
            return 0;
        FailResult = Value;
        return 1;
    }
    if (Option == "--lead" || Option == "--trail")
        return Value != nullptr && Unescape(Value, Option == "--lead" ? Lead : Trail) ? 1 : 0;
    if (Option == "--texts") {
        std::string error;
        // The reason SetTexts gives is dropped; ParseArguments reports only a bad or missing value
        // for --texts.
        return SetTexts(Value, error) ? 1 : 0;
    }
    if (Option == "--record") {
        // An empty path is refused as a bad value.
        if (Value == nullptr || *Value == 0)
            return 0;
        RecordPath = Value;
        return 1;
    }
    // Options not matched above fall through to this table. A name absent from it gives -1,
    // reported as unknown. An out-of-range number gives 0; for example, --port 70000 is above
    // 65535.
    const ToolSupport::NumberOption kNumbers[] = {
        {"--port", 1, 65535, [this](uint64_t n) { Port = static_cast<uint16_t>(n); }},
        {"--devices", 1, 10000000, [this](uint64_t n) { Devices = static_cast<uint32_t>(n); }},
        {"--concurrency", 1, 1000, [this](uint64_t n) { Concurrency = static_cast<uint32_t>(n); }},
        {"--slow", 0, 600000, [this](uint64_t n) { SlowMs = static_cast<uint32_t>(n); }},
        {"--seed", 0, UINT32_MAX, [this](uint64_t n) { Seed = static_cast<uint32_t>(n); }},
        {"--timeout-ms", 1, 3600000, [this](uint64_t n) { TimeoutMs = static_cast<uint32_t>(n); }},
    };
    return ToolSupport::SetNumberOption(kNumbers, Option, Value);
}

// A flat JSON object of texts, each a text member of the devices' record.
bool TDeviceSimOptions::SetTexts(const char* Path, std::string& Error) {
    // A null Path opens an empty name, which fails, so the stream check below turns a missing
    // value into a bad one.
    std::ifstream in(Path != nullptr ? Path : "");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TSimLeaf> leaves;
    if (!in || !TSimJSONScan::Leaves(text.str(), leaves)) {
        Error = "not a JSON object";
        return false;
    }
    Texts.clear();
    for (const TSimLeaf& leaf : leaves) {
        // Only string members directly inside the top object qualify. {"a":{"b":"x"}} gives the
        // leaf Part "a" and is refused, and so is a number value.
        if (!leaf.Part.empty() || !leaf.Text || !TSimKavixDevice::IsTextMember(leaf.Key)) {
            Error = leaf.Key + " is not a text of the record";
            return false;
        }
        Texts.emplace_back(leaf.Key, leaf.Value);
    }
    return true;
}
