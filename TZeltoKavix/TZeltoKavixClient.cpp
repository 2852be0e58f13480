/*
 * Talks to one device over its IP connection. Send_Command writes a JSON command built by
 * BuildCommand; Read_DataWait then collects the answer through ReadWhole and checks it with
 * CheckAnswer. The ProcCMD methods wrap single commands with the session's time-out. ReadWhole
 * uses a TZeltoKavixAnswerFrame to find where an answer ends. KeepAfter stores any bytes after
 * that end in pending, and the next ReadWhole reads them first, while DiscardAhead drops them
 * together with whatever is already waiting on the socket.
 */
#include "TZeltoKavixClient.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "TZeltoConexIPServer.h"
#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoKavixObject.h"
#include "TZeltoLogText.h"
#include "TZeltoMemory.h"
#include "TZeltoStopwatch.h"
#include "TZeltoTrace.h"

namespace {

// Gives the trace something to print when the command text is null.
const char* Shown(const char* Text) {
    return Text != nullptr ? Text : "(null)";
}

// The two time-out values of a wait, or both -1 for no limit.
struct TWaitTime {
    // Seg counts seconds and MsSeg milliseconds; Remaining adds them up as Seg*1000+MsSeg.
    int Seg;
    int MsSeg;
};

// A time-out of 0 or less means waiting without limit, not returning at once.
TWaitTime CommandWait(int32_t AnswerTimeOutSeg) {
    return AnswerTimeOutSeg > 0 ? TWaitTime{AnswerTimeOutSeg, 0} : TWaitTime{-1, -1};
}

// What is left of a limit of Seg and MsSeg after Elapsed ms: {-1, -1} without a limit, {0, 0} once
// it has run out.
TWaitTime Remaining(int Seg, int MsSeg, uint64_t Elapsed) {
    // Only when both parts are negative is there no limit; a single negative part counts as 0, so
    // {-1, 300} is a 300 ms limit.
    if (Seg < 0 && MsSeg < 0)
        return {-1, -1};
    const uint64_t limit =
        static_cast<uint64_t>(std::max(Seg, 0)) * 1000u + static_cast<uint64_t>(std::max(MsSeg, 0));
    // Example: Seg 2, MsSeg 500 and 1700 ms elapsed give 2500-1700 = 800 left, returned as {0,
    // 800}; elapsed time past the limit gives {0, 0}.
    const uint64_t left = limit > Elapsed ? limit - Elapsed : 0;
    return {static_cast<int>(left / 1000u), static_cast<int>(left % 1000u)};
}

void CopyText(char* Field, size_t Width, const char* Text) {
    std::memset(Field, 0, Width);
    // Copies at most Width-1 bytes, so the field always ends in a zero byte: with Width 8, at most
    // 7 bytes are copied. Width must be at least 1 and Text not null.
    std::memcpy(Field, Text, std::min(std::strlen(Text), Width - 1));
}

}  // namespace

// The information record zeroes itself; the connection is set by the list.
TZeltoKavixClient::TZeltoKavixClient() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixClient::TZeltoKavixClient", "<%s>\n");
    trace.Leave();
}

// The connection belongs to the IP server.
TZeltoKavixClient::~TZeltoKavixClient() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixClient::~TZeltoKavixClient", "<%s>\n");
    trace.Leave();
}

int TZeltoKavixClient::BuildCommand(TZeltoMemory* jsonSend, const char* charCommand,
                                    const TZeltoMemory* dataContent) {
    // A quote or backslash in the command would end or escape the JSON string, so such a command
    // is refused.
    if (jsonSend == nullptr || charCommand == nullptr || std::strpbrk(charCommand, "\"\\") != nullptr)
        return 0;
    // Example: RESTART with no content gives {"command":"RESTART"}.
    std::string text = std::string("{\"command\":\"") + charCommand + "\"";
    // An empty content is no content.
    if (dataContent != nullptr && dataContent->LenFileData > 0) {
        text += ",\"content\":[";
        // The content bytes are placed between the brackets as they are, with no check that they
        // form valid JSON.
        text.append(reinterpret_cast<const char*>(dataContent->FileData), dataContent->LenFileData);
        text += ']';
    }
    text += '}';
    jsonSend->Clear();
    return jsonSend->Add(text.data(), static_cast<uint32_t>(text.size()));
}

int TZeltoKavixClient::AnswerComplete(const uint8_t* Data, uint32_t Len) {
    // A fresh frame is used on each call, so Data must hold the whole answer received so far; a
    // refused start also gives 1.
    TZeltoKavixAnswerFrame frame;
    return frame.Take(Data, Len) ? 1 : 0;
}

kvResult TZeltoKavixClient::CheckAnswer(TZeltoMemory* dataRead, const char** charCommand,
                                        TZeltoMemory* dataAswer) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoKavixClient::CheckAnswer", "<%s LenFileData=[%u]>\n",
                dataRead != nullptr ? dataRead->LenFileData : 0u);
    kvResult result = KV_ERR_PARAM;
    trace.Run([&] {
        if (dataRead == nullptr || charCommand == nullptr)
            return;
        *charCommand = nullptr;
        TZeltoKavixObject answer;
        if (!answer.Read(std::string_view(reinterpret_cast<const char*>(dataRead->FileData),
                                          dataRead->FileData != nullptr ? dataRead->LenFileData : 0))) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao fazer o parseJSON do PACKET\n");
            result = KV_ERR_PARSE;
            return;
        }
        const TKavixMember* command = answer.Find("command");
        const TKavixMember* content = answer.Find("content");
        const TKavixMember* answerResult = answer.Find("result");
        // The members are views into dataRead, which then keeps only the command.
        const std::string commandText =
            command != nullptr && !command->IsNull() ? std::string(command->Value) : std::string();
        const std::string contentText = content != nullptr ? std::string(content->Value) : std::string();
        // The content is usable only if it is nested and parses as a document of its own.
        const bool contentIsObject = content != nullptr && content->Type == TKavixMember::Kind::Nested &&
                                     TZeltoKavixObject().Read(content->Value);
        const std::string resultText =
            answerResult != nullptr ? std::string(answerResult->Value) : std::string();
        const bool resultIsInteger = answerResult != nullptr &&
                                     answerResult->Type == TKavixMember::Kind::Bare &&
                                     TZeltoKavixObject::IsInteger(answerResult->Value);
        dataRead->Clear();
        // *charCommand points into dataRead's text and stays valid only until dataRead changes
        // again.
        if (!commandText.empty() && dataRead->Add(commandText.c_str()))
            *charCommand = dataRead->GetText();
        // The command is stored even when result is missing or not an integer, so the caller can
        // still compare it.
        if (answerResult == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao encontrar o 'result' da resposta\n");
            result = KV_ERR_NO_RESULT;
            return;
        }
        // Only an integer counts: a text such as "erro", or null, must not read as 0, success.
        if (!resultIsInteger) {
            ZELTO_LOG(trace, DBG_ERROR, "O 'result' da resposta nao e um numero inteiro: [%s]\n",
                      TZeltoKavixObject::Excerpt(resultText).c_str());
            result = KV_ERR_NO_RESULT;
            return;
        }
        bool clamped = false;
        // ToInt32 clamps a value outside the range, and the clamped value becomes the result.
        result = TZeltoKavixObject::ToInt32(resultText, clamped);
        if (clamped)
            ZELTO_LOG(trace, DBG_WARN, "Numero de 'result' fora do intervalo, recebido [%s], usado [%d]\n",
                      TZeltoKavixObject::Excerpt(resultText).c_str(), result);
        ZELTO_LOG(trace, DBG_WARN, "Recebido kvResultFromAnswer=[%d]\n", result);
        // Content is checked only when the caller passes dataAswer. If the answer has no content,
        // dataAswer keeps what it held, which Read_DataWait has already cleared.
        if (content != nullptr && dataAswer != nullptr) {
            if (!contentIsObject) {
                ZELTO_LOG(trace, DBG_ERROR, "Falha ao fazer o parseJSON do CONTENT\n");
                // This replaces the device's result: a content that does not parse turns even a
                // success into KV_ERR_CONTENT.
                result = KV_ERR_CONTENT;
                return;
            }
            dataAswer->Clear();
            dataAswer->Add(contentText.data(), static_cast<uint32_t>(contentText.size()));
        }
    });
    return trace.Leave(result);
}

kvResult TZeltoKavixClient::Send_Command(const char* charCommand, const TZeltoMemory* dataContent,
                                         TZeltoMemory* dataAswer, int TimeOutSeg, int TimeOutMsSeg) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoKavixClient::Send_Command",
                "<%s charCommand=[%s] TimeOutSeg=[%d] TimeOutMsSeg=[%d]>\n", Shown(charCommand), TimeOutSeg,
                TimeOutMsSeg);
    kvResult result = KV_ERR_FAIL;
    trace.Run([&] {
        if (clientIP == nullptr || charCommand == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, clientIP=[%p]\n", static_cast<void*>(clientIP));
            result = KV_ERR_PARAM;
            return;
        }
        TZeltoMemory jsonSend;
        if (!BuildCommand(&jsonSend, charCommand, dataContent)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha jsonSend.EncodeJSON\n");
            result = KV_ERR_ENCODE;
            return;
        }
        if (!clientIP->SendBuff(jsonSend.FileData, jsonSend.LenFileData)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha no client->SendBuff do jsonSend\n");
            result = KV_ERR_SEND;
            return;
        }
        TZeltoMemory dataRead;
        const char* charCommandResp = nullptr;
        // charCommandResp points into dataRead, so the comparison below must happen while dataRead
        // is still in scope.
        result = Read_DataWait(&dataRead, &charCommandResp, dataAswer, TimeOutSeg, TimeOutMsSeg);
        // The echoed command is checked only on KV_OK; a device error result is returned even when
        // the echo differs or is missing.
        if (result == KV_OK &&
            (charCommandResp == nullptr || std::strcmp(charCommandResp, charCommand) != 0)) {
            ZELTO_LOG(trace, DBG_ERROR, "charCommandResp=[%s] é diferente do charCommand=[%s]\n",
                      TZeltoLogText(charCommandResp).c_str(), charCommand);
            result = KV_ERR_COMMAND;
        }
    });
    return trace.Leave(result);
}

kvResult TZeltoKavixClient::Read_DataWait(TZeltoMemory* dataRead, const char** charCommand,
                                          TZeltoMemory* dataAswer, int TimeOutSeg, int TimeOutMsSeg) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoKavixClient::Read_DataWait",
                "<%s TimeOutSeg=[%d] TimeOutMsSeg=[%d]>\n", TimeOutSeg, TimeOutMsSeg);
    kvResult result = KV_ERR_NO_DATA;
    trace.Run([&] {
        if (dataRead == nullptr || charCommand == nullptr || clientIP == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, dataRead=[%p], charCommand=[%p] clientIP=[%p]\n",
                      static_cast<void*>(dataRead), static_cast<void*>(charCommand),
                      static_cast<void*>(clientIP));
            result = KV_ERR_PARAM;
            return;
        }
        *charCommand = nullptr;
        // Outputs are emptied first, so after any failure the caller finds no earlier answer or
        // content. dataRead must also start empty, because ReadWhole appends to it.
        if (dataAswer != nullptr)
            dataAswer->Clear();
        dataRead->Clear();
        result = ReadWhole(trace, dataRead, TimeOutSeg, TimeOutMsSeg);
        if (result == KV_OK)
            result = CheckAnswer(dataRead, charCommand, dataAswer);
    });
    return trace.Leave(result);
}

// The answer's bytes, piece by piece, until they form one whole document; bytes left over from the
// last answer come first. Ends with 11 when the connection breaks or the IP server stops, and when the
// time runs out: the connection is then closed, since the device may still answer, and its late answer
// would be taken for the next command's.
kvResult TZeltoKavixClient::ReadWhole(TZeltoTrace& Trace, TZeltoMemory* dataRead, int TimeOutSeg,
                                      int TimeOutMsSeg) {
    TZeltoKavixAnswerFrame frame;
    // The left-over bytes may already hold a whole answer, and then it is returned without
    // touching the socket.
    if (pending.LenFileData > 0) {
        dataRead->Add(&pending);
        pending.Clear();
        if (frame.Take(dataRead->FileData, dataRead->LenFileData)) {
            // Here the frame saw all of dataRead, so Used is already an offset from its start.
            KeepAfter(dataRead, frame.Used());
            return KV_OK;
        }
    }
    TZeltoStopwatch clock;
    clock.Start();
    for (;;) {
        // The remaining time is recomputed on each pass, so the total wait keeps to the limit;
        // without a limit, Remaining gives {-1, -1} every time.
        const TWaitTime wait = Remaining(TimeOutSeg, TimeOutMsSeg, clock.GetElapsed());
        if (!clientIP->WaitHandle(1, 0, wait.Seg, wait.MsSeg)) {
            if (!clientIP->IsConnected())
                return KV_ERR_NO_DATA;
            if (clientIP->ServerOwner != nullptr && !clientIP->ServerOwner->ServerRunning) {
                ZELTO_LOG(Trace, DBG_WARN, "Servidor parado durante a espera da resposta\n");
                return KV_ERR_NO_DATA;
            }
            // A failed wait with time still left, on a live connection and a running server, just
            // waits again. Without a limit, the loop ends only when the connection or the server
            // stops.
            const TWaitTime left = Remaining(TimeOutSeg, TimeOutMsSeg, clock.GetElapsed());
            if (left.Seg == 0 && left.MsSeg == 0) {
                ZELTO_LOG(Trace, DBG_ERROR,
                          "Tempo esgotado aguardando a resposta, recebidos=[%u] bytes, conexao encerrada\n",
                          dataRead->LenFileData);
                clientIP->Disconnect();
                return KV_ERR_NO_DATA;
            }
            continue;
        }
        uint32_t waiting = 0;
        // A null buffer asks only how many bytes are waiting.
        if (!clientIP->ReadBuff(nullptr, &waiting)) {
            ZELTO_LOG(Trace, DBG_ERROR, "Falha ao ler quantidade de bytes a ser lido, client->ReadBuff\n");
            return KV_ERR_NO_DATA;
        }
        if (waiting == 0)
            continue;
        // The sum is taken in 64 bits so a large count cannot wrap around and pass the check.
        if (dataRead->LenFileData + static_cast<uint64_t>(waiting) > KAVIX_ANSWER_MAX_BYTES) {
            // The rest of such an answer would be read as the next one: the session cannot go on.
            ZELTO_LOG(Trace, DBG_ERROR, "Resposta maior que %u bytes, conexao encerrada\n",
                      KAVIX_ANSWER_MAX_BYTES);
            clientIP->Disconnect();
            return KV_ERR_PARSE;
        }
        const uint32_t start = dataRead->LenFileData;
        if (!dataRead->Alloc(waiting)) {
            ZELTO_LOG(Trace, DBG_ERROR, "Falha no dataRead.Alloc, lenBuffTmp=[%d]\n",
                      static_cast<int>(waiting));
            return KV_ERR_ALLOC;
        }
        uint32_t got = waiting;
        if (!clientIP->ReadBuff(dataRead->FileData + start, &got)) {
            ZELTO_LOG(Trace, DBG_ERROR, "Falha na client->ReadBuff, lenBuffTmp=[%d]\n",
                      static_cast<int>(waiting));
            return KV_ERR_RECV;
        }
        // Cuts the room reserved but not filled, so LenFileData counts only the bytes received.
        if (got < waiting)
            dataRead->DeleteBytes(start + got, waiting - got);
        // Only the new piece goes to the frame, which keeps its state from earlier pieces, so each
        // byte is scanned once and Used is relative to start. Example: with 40 bytes held, a
        // 30-byte piece that closes at its 10th byte gives End 50, and the last 20 bytes move to
        // pending.
        if (frame.Take(dataRead->FileData + start, got)) {
            KeepAfter(dataRead, start + frame.Used());
            return KV_OK;
        }
    }
}

// Drops the pending bytes and then reads and drops data only while the connection reports bytes
// waiting. It stops once the count reaches KAVIX_ANSWER_MAX_BYTES, nothing is waiting, the
// connection drops or a read fails, and it returns the number of bytes dropped.
uint32_t TZeltoKavixClient::DiscardAhead() {
    uint32_t dropped = pending.LenFileData;
    pending.Clear();
    char scratch[4096];
    uint32_t waiting = 0;
    while (dropped < KAVIX_ANSWER_MAX_BYTES && clientIP != nullptr && clientIP->IsConnected() &&
           clientIP->ReadBuff(nullptr, &waiting) && waiting > 0) {
        // Reads in chunks of at most 4096 bytes, so the last chunk can take the count past the cap
        // by up to that much.
        uint32_t got = std::min<uint32_t>(waiting, sizeof(scratch));
        if (!clientIP->ReadBuff(scratch, &got) || got == 0)
            break;
        dropped += got;
    }
    return dropped;
}

void TZeltoKavixClient::KeepAfter(TZeltoMemory* dataRead, uint32_t End) {
    // An End at or past the length means nothing follows the answer.
    if (End >= dataRead->LenFileData)
        return;
    // ReadWhole empties pending before it can reach this point, so pending then holds only these
    // bytes.
    pending.Add(dataRead->FileData + End, dataRead->LenFileData - End);
    dataRead->DeleteBytes(End, dataRead->LenFileData - End);
}

kvResult TZeltoKavixClient::ProcCMD_SEND_KAVIXINFO() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixClient::ProcCMD_SEND_KAVIXINFO", "<%s>\n");
    kvResult result = KV_ERR_FAIL;
    trace.Run([&] {
        TZeltoMemory noContent;
        TZeltoMemory answer;
        // With an AnswerTimeOutSeg of 0 or less, the command waits without limit.
        const TWaitTime wait = CommandWait(AnswerTimeOutSeg);
        // An empty content adds no content member, so the command goes out with the command alone.
        result = Send_Command("SEND_KAVIXINFO", &noContent, &answer, wait.Seg, wait.MsSeg);
        if (result != KV_OK)
            return;
        // kavixInfo is cleared before loading, so a failed load does not keep the old values.
        kavixInfo.Clear();
        if (!kavixInfo.LoadFromJSON(&answer, 1, 1)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao fazer o parse do 'content' do SEND_KAVIXINFO\n");
            result = KV_ERR_CONTENT;
        }
    });
    return trace.Leave(result);
}

kvResult TZeltoKavixClient::ProcCMD_SET_CONFIG_FABRICA() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixClient::ProcCMD_SET_CONFIG_FABRICA", "<%s>\n");
    kvResult result = KV_ERR_FAIL;
    trace.Run([&] {
        // The factory fields are written into kavixInfo before sending and stay changed even when
        // the command fails.
        TKavixInfoFabrica& fabrica = kavixInfo.infoFabrica;
        CopyText(fabrica.versaoAtualizador, sizeof(fabrica.versaoAtualizador), KAVIX_FACTORY_UPDATER);
        CopyText(fabrica.versaoFirmware, sizeof(fabrica.versaoFirmware), KAVIX_FACTORY_FIRMWARE);
        CopyText(fabrica.versaoHardware, sizeof(fabrica.versaoHardware), KAVIX_FACTORY_HARDWARE);
        fabrica.KavixModelo = KAVIX_FACTORY_MODEL;
        fabrica.BatteryVoltage = KAVIX_FACTORY_BATTERY;
        TZeltoMemory content;
        // A failed GenerateJSON sends nothing and leaves the result at KV_ERR_FAIL.
        if (!kavixInfo.GenerateJSON(&content, 1, 1)) {
            ZELTO_LOG(trace, DBG_ERROR, "Erro na kavixInfo.GenerateJSON\n");
            return;
        }
        const TWaitTime wait = CommandWait(AnswerTimeOutSeg);
        // No answer buffer is passed, so any content the device sends back is neither checked nor
        // kept.
        result = Send_Command("SET_CONFIG_FABRICA", &content, nullptr, wait.Seg, wait.MsSeg);
    });
    return trace.Leave(result);
}

kvResult TZeltoKavixClient::ProcCMD_RESTART() {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixClient::ProcCMD_RESTART", "<%s>\n");
    kvResult result = KV_ERR_FAIL;
    trace.Run([&] {
        TZeltoMemory answer;
        const TWaitTime wait = CommandWait(AnswerTimeOutSeg);
        // Because an answer buffer is passed, any content in the reply must parse as a document or
        // the result becomes KV_ERR_CONTENT; the content itself is then discarded.
        result = Send_Command("RESTART", nullptr, &answer, wait.Seg, wait.MsSeg);
    });
    return trace.Leave(result);
}
