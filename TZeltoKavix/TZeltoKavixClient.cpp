#include "TZeltoKavixClient.h"

#include <cstring>

#include "TZeltoJSON.h"
#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoMemory.h"
#include "TZeltoTrace.h"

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

int TZeltoKavixClient::BuildCommand(TZeltoJSON* jsonSend, const char* charCommand, TZeltoJSON* dataContent) {
    if (jsonSend == nullptr || charCommand == nullptr)
        return 0;
    jsonSend->Clear();
    if (!jsonSend->Add("command", charCommand))
        return 0;
    // Only a content that has been encoded is sent: a new or cleared document is no content.
    if (dataContent != nullptr && dataContent->BuffJSON.LenFileData > 0 &&
        !jsonSend->Add("content", dataContent))
        return 0;
    return jsonSend->EncodeJSON();
}

int TZeltoKavixClient::AnswerComplete(const uint8_t* Data, uint32_t Len) {
    TZeltoKavixAnswerFrame frame;
    return frame.Take(Data, Len) ? 1 : 0;
}

kvResult TZeltoKavixClient::CheckAnswer(TZeltoMemory* dataRead, const char** charCommand,
                                        TZeltoJSON* dataAswer) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoKavixClient::CheckAnswer", "<%s LenFileData=[%u]>\n",
                dataRead != nullptr ? dataRead->LenFileData : 0u);
    kvResult result = KV_ERR_PARAM;
    trace.Run([&] {
        if (dataRead == nullptr || charCommand == nullptr)
            return;
        *charCommand = nullptr;
        TZeltoJSON answer;
        if (!answer.LoadFromMemory(dataRead)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao fazer o parseJSON do PACKET\n");
            result = KV_ERR_PARSE;
            return;
        }
        // The command outlives the answer in the caller's buffer, which the parse has consumed
        // anyway: a pooled copy would keep every text a device ever sent for the server's life.
        dataRead->Clear();
        const TValueJSON* command = answer.GetValueJSON(0, "command");
        if (command != nullptr && command->ValueVar.LenFileData > 0 && dataRead->Add(&command->ValueVar))
            *charCommand = dataRead->GetText();
        const TValueJSON* content = answer.GetValueJSON(0, "content");
        if (answer.GetValueJSON(0, "result") == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao encontrar o 'result' da resposta\n");
            result = KV_ERR_NO_RESULT;
            return;
        }
        result = answer.GetValue_Int("result", 0);
        ZELTO_LOG(trace, DBG_WARN, "Recebido kvResultFromAnswer=[%d]\n", result);
        if (content != nullptr && dataAswer != nullptr &&
            !dataAswer->LoadFromMemory(content->ValueVar.GetText())) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao fazer o parseJSON do CONTENT\n");
            result = KV_ERR_CONTENT;
        }
    });
    return trace.Leave(result);
}
