// What the device server takes from a device: the bytes of an answer (where it ends, its check, the
// information record in its content) and a discovery datagram. Any crash, leak or read past the
// input is a finding; so is a frame that ends at a different byte when the answer comes in pieces, or
// at another byte than the session's reader, and a record that does not come back byte for byte
// after it was written, sent in an answer and read again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixInfo.h"
#include "TZeltoKavixObject.h"
#include "TZeltoKavixServer.h"
#include "TZeltoMemory.h"

namespace {

// Where the frame completes, taking the input in pieces of Step bytes: the end of the answer (the
// offset after its last byte), Size + 1 when it did not complete, Size + 2 when it refused the bytes.
size_t FrameEnd(const uint8_t* Data, size_t Size, size_t Step) {
    TZeltoKavixAnswerFrame frame;
    for (size_t at = 0; at < Size; at += Step) {
        const size_t piece = Size - at < Step ? Size - at : Step;
        if (frame.Take(Data + at, static_cast<uint32_t>(piece)))
            return frame.Refused() ? Size + 2 : at + frame.Used();
    }
    return Size + 1;
}

void CheckAnswer(const uint8_t* Data, size_t Size) {
    TZeltoMemory read;
    read.Add(Data, static_cast<uint32_t>(Size));
    TZeltoMemory content;
    const char* command = nullptr;
    if (TZeltoKavixClient::CheckAnswer(&read, &command, &content) == KV_OK) {
        if (command != nullptr && std::strlen(command) > Size)
            std::abort();
        TZeltoKavixInfo info;
        if (info.LoadFromJSON(&content, 1, 1)) {
            // Every text of the record is within its field.
            if (info.infoFabrica.macAddress[sizeof(info.infoFabrica.macAddress) - 1] != 0 ||
                info.infoUsuario.DeviceToken[sizeof(info.infoUsuario.DeviceToken) - 1] != 0)
                std::abort();
            // Whatever was read goes out as JSON again.
            TZeltoMemory again;
            if (!info.GenerateJSON(&again, 1, 1))
                std::abort();
        }
    }
}

// Takes the input's bytes in turn to make a record.
class TBytes {
  public:
    TBytes(const uint8_t* Data, size_t Size) : data(Data), size(Size) {}
    uint8_t Next() { return at < size ? data[at++] : 0; }
    int32_t Int() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Next();
        return static_cast<int32_t>(value);
    }
    // A JSON text of at most Width - 1 bytes, as a device may write it: quotes escaped, every
    // backslash escaping the byte after it; any other byte (control bytes, invalid UTF-8) as it is.
    void Text(char* Field, size_t Width) {
        std::string text;
        const size_t want = Next() % Width;
        while (text.size() < want && at < size) {
            char c = static_cast<char>(Next());
            c = c == 0 ? 'z' : c;
            if (c != '"' && c != '\\') {
                text += c;
                continue;
            }
            if (text.size() + 2 > Width - 1)
                break;
            char escaped = c == '"' ? '"' : static_cast<char>(Next());
            text += '\\';
            text += escaped == 0 ? '\\' : escaped;
        }
        std::memset(Field, 0, Width);
        std::memcpy(Field, text.data(), text.size());
    }

  private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

#define TEXT(field) Bytes.Text(field, sizeof(field))

// A record made of the input, written, sent as a device's answer, checked and read back: each field
// as it was.
void RoundTrip(const uint8_t* Data, size_t Size) {
    TBytes Bytes(Data, Size);
    TZeltoKavixInfo sent;
    TKavixInfoFabrica& f = sent.infoFabrica;
    TKavixInfoUsuario& u = sent.infoUsuario;
    TEXT(f.macAddress);
    TEXT(f.versaoAtualizador);
    TEXT(f.versaoFirmware);
    TEXT(f.versaoHardware);
    f.KavixModelo = Bytes.Int();
    f.BatteryVoltage = static_cast<float>(Bytes.Next()) / 100.0f;
    TEXT(u.dispName);
    TEXT(u.wifi_SSID);
    TEXT(u.wifi_Senha);
    TEXT(u.proxy_Username);
    TEXT(u.proxy_Password);
    TEXT(u.Proxy_ServerHost);
    TEXT(u.ntp_ServerHost);
    TEXT(u.plat_ServerHost);
    TEXT(u.DeviceToken);
    for (int32_t* number :
         {&u.HasConfig, &u.wifi_TOConnectSEG, &u.proxy_ServerPort, &u.proxy_TypeAuthentication,
          &u.ntp_ServerPort, &u.plat_ServerPort, &u.KavixPlat, &u.req_sleep_timeSEG,
          &u.req_qtd_leitura_transmit, &u.NivelLog, &u.CalTemperatura, &u.CalPressao, &u.CalUmidade})
        *number = Bytes.Int();

    TZeltoMemory content;
    if (!sent.GenerateJSON(&content, 1, 1))
        std::abort();
    const std::string answer =
        "{\"result\":0,\"command\":\"SEND_KAVIXINFO\",\"content\":" +
        std::string(reinterpret_cast<const char*>(content.FileData), content.LenFileData) + "}";
    const auto* bytes = reinterpret_cast<const uint8_t*>(answer.data());
    if (FrameEnd(bytes, answer.size(), 1) != answer.size())
        std::abort();
    TZeltoMemory read;
    read.Add(bytes, static_cast<uint32_t>(answer.size()));
    TZeltoMemory received;
    const char* command = nullptr;
    TZeltoKavixInfo back;
    if (TZeltoKavixClient::CheckAnswer(&read, &command, &received) != KV_OK || command == nullptr ||
        std::strcmp(command, "SEND_KAVIXINFO") != 0 || !back.LoadFromJSON(&received, 1, 1))
        std::abort();
    const TKavixInfoFabrica& g = back.infoFabrica;
    const TKavixInfoUsuario& v = back.infoUsuario;
    if (std::fabs(g.BatteryVoltage - f.BatteryVoltage) > 0.006f)
        std::abort();
    back.infoFabrica.BatteryVoltage = f.BatteryVoltage;
    if (std::memcmp(&g, &f, sizeof(f)) != 0 || std::memcmp(&v, &u, sizeof(u)) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > KAVIX_ANSWER_MAX_BYTES)
        return 0;
    // Byte by byte gives the byte the answer ends at; taken in larger pieces, it must end there too.
    const size_t end = FrameEnd(Data, Size, 1);
    for (size_t step : {size_t{7}, Size > 0 ? Size : 1}) {
        if (FrameEnd(Data, Size, step) != end)
            std::abort();
    }
    // The session's reader ends an answer it takes where the frame does.
    TZeltoKavixObject object;
    if (object.Read(std::string_view(reinterpret_cast<const char*>(Data), Size)) && object.End() != end)
        std::abort();
    CheckAnswer(Data, end <= Size ? end : Size);
    RoundTrip(Data, Size);

    TZeltoMemory answer;
    TZeltoMemory noCommand;
    answer.Add("{}");
    noCommand.Add(KAVIX_DISCOVERY_NO_COMMAND);
    const TZeltoMemory* reply =
        TZeltoKavixServer::DiscoveryAnswerFor(Data, static_cast<uint32_t>(Size), answer, noCommand);
    const bool asked =
        Size >= 17 && std::memcmp(Data, KAVIX_DISCOVERY_REQUEST, 17) == 0 && (Size == 17 || Data[17] == 0);
    // Never more bytes back than came, unless it was the request itself.
    if ((reply == &answer) != asked || (reply == &noCommand && Size < noCommand.LenFileData) ||
        (reply == nullptr && (asked || Size >= noCommand.LenFileData)))
        std::abort();
    return 0;
}
