// What the device server takes from a device: the bytes of an answer (where it ends, its check, the
// information record in its content) and a discovery datagram. Any crash, leak or read past the
// input is a finding; so is a frame that ends at a different byte when the answer comes in pieces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TZeltoJSON.h"
#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixInfo.h"
#include "TZeltoKavixServer.h"
#include "TZeltoMemory.h"

namespace {

// Where the frame completes, taking the input in pieces of Step bytes: the end of the piece that
// completed it, or Size + 1 when none did.
size_t FrameEnd(const uint8_t* Data, size_t Size, size_t Step) {
    TZeltoKavixAnswerFrame frame;
    for (size_t at = 0; at < Size; at += Step) {
        const size_t piece = Size - at < Step ? Size - at : Step;
        if (frame.Take(Data + at, static_cast<uint32_t>(piece)))
            return at + piece;
    }
    return Size + 1;
}

void CheckAnswer(const uint8_t* Data, size_t Size) {
    TZeltoMemory read;
    read.Add(Data, static_cast<uint32_t>(Size));
    TZeltoJSON content;
    const char* command = nullptr;
    if (TZeltoKavixClient::CheckAnswer(&read, &command, &content) == KV_OK) {
        if (command != nullptr && std::strlen(command) > read.LenFileData)
            std::abort();
        TZeltoKavixInfo info;
        if (info.LoadFromJSON(&content, 1, 1)) {
            // Every text of the record is within its field.
            if (info.infoFabrica.macAddress[sizeof(info.infoFabrica.macAddress) - 1] != 0 ||
                info.infoUsuario.DeviceToken[sizeof(info.infoUsuario.DeviceToken) - 1] != 0)
                std::abort();
            TZeltoJSON again;
            if (!info.GenerateJSON(&again, 1, 1))
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > KAVIX_ANSWER_MAX_BYTES)
        return 0;
    // Byte by byte gives the byte the answer ends at; taken in larger pieces, it must end in the
    // piece that holds that byte.
    const size_t end = FrameEnd(Data, Size, 1);
    for (size_t step : {size_t{7}, Size > 0 ? Size : 1}) {
        const size_t pieceEnd = end > Size ? Size + 1 : std::min(Size, (end + step - 1) / step * step);
        if (FrameEnd(Data, Size, step) != pieceEnd)
            std::abort();
    }
    CheckAnswer(Data, end <= Size ? end : Size);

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
