/*
 * Sends reports to a web service and reads its answer. Request stamps a report code from the tick
 * count, and BuildReportValue wraps the encoded content with application and machine fields.
 * SealEnvelope hashes that JSON with MD5, packs the type, the hex value and the hash into an
 * envelope, encrypts it with DES in CBC mode and Base64-encodes it as the HTTP body. ReadAnswer
 * decodes the answer's echo and value fields and turns its result field into 1 or 0. The usage and
 * exception entry points build content and call Request only when the settings allow reports.
 */
#include "TZeltoServiceWebInfo.h"

#include <cstdio>
#include <string_view>

#include "TZeltoAppConfig.h"
#include "TZeltoCrypto.h"
#include "TZeltoException.h"
#include "TZeltoJSON.h"
#include "TZeltoLogText.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TZeltoTrace.h"
#include "TZeltoUsageHistory.h"

namespace {

// Put into ResultMsg when the HTTP exchange itself fails.
constexpr const char* kErrorRequest = "Erro requisição com servidor";
constexpr const char* kReportsOff = "Relatorios desligados (DO_NOT_TRACK ou WEB_ReportEnabled=0)\n";

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Upper-case hexadecimal of the bytes, "" for none.
const char* Hex(const TZeltoMemory& bytes) {
    return bytes.LenFileData > 0 ? ZTRP.CharToHexAscii(bytes.FileData, bytes.LenFileData) : "";
}

// -1 when the facade cannot be configured; otherwise 1, with the decoded bytes appended to Out
// (none when the text does not decode).
int DecodeBase64(const char* Text, TZeltoMemory* Out) {
    TZeltoCrypto crypto;
    if (!crypto.Config(TCA_Base64, 0))
        return -1;
    crypto.Add(Text, -1);
    if (crypto.Compute(TCM_ECB))
        Out->Add(&crypto.DataResult);
    return 1;
}

// The newest lines of the log, as many as the report may carry.
void CopyLogTail(TZeltoMemory* Out) {
    TZeltoMemory& tail = TZeltoAppConfig::LogTail();
    // The log tail's own lock keeps other threads from changing it during the copy.
    TZeltoMutex::Guard guard(tail.Mutex);
    Out->Add(&tail);
}

}  // namespace

TZeltoServiceWebInfo::TZeltoServiceWebInfo() {
    // Settings are read from the global configuration once, at construction, not per request.
    Settings.Load(ZTCNF);
}

TZeltoServiceWebInfo::TZeltoServiceWebInfo(const TZeltoWebInfoSettings& Settings) : Settings(Settings) {}

int TZeltoServiceWebInfo::Request(int32_t TypeWebInfo, TZeltoJSON* dataContent, TZeltoJSON* dataResult) {
    ZELTO_TRACE(trace, DBG_HEAD_LOW, "TZeltoServiceWebInfo::Request", "<%s TypeWebInfo=[%d]>\n", TypeWebInfo);
    int result = 0;
    trace.Run([&] {
        // Everything from a previous request is cleared first, so a failed request leaves no old
        // answer behind.
        ResultMsg.Clear();
        ResultEcho.Clear();
        if (dataResult != nullptr)
            dataResult->Clear();
        CodReport.Clear();
        // The low 32 bits of the tick count, in at least six upper-case hex digits: 0x1A2B3C gives
        // 1A2B3C and 0x5 gives 000005.
        CodReport.AddFormat("%06X", static_cast<uint32_t>(TZeltoStopwatch::GetTickCount()));
        // The content must encode first, because BuildReportValue embeds its plain JSON as hex.
        if (dataContent == nullptr || !dataContent->EncodeJSON()) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao codificar o conteudo do relatorio\n");
            return;
        }
        TZeltoJSON value;
        TZeltoMemory body;
        if (!BuildReportValue(trace, dataContent, &value) || !SealEnvelope(trace, TypeWebInfo, &value, &body))
            return;
        TZeltoJSON answer;
        // E.g. TimeoutSec 30 gives 30000 ms for the whole exchange.
        ConexHTTP.TotalTimeoutMs = Settings.TimeoutSec * 1000;
        if (!ConexHTTP.Request(1, Settings.URL.c_str(), &body, &answer, nullptr, nullptr)) {
            ResultMsg.Add(kErrorRequest);
            return;
        }
        // The request succeeds only when the answer's result field reads TRUE in any letter case.
        result = ReadAnswer(&answer, dataResult);
    });
    return trace.Leave(result);
}

int TZeltoServiceWebInfo::BuildReportValue(TZeltoTrace& Trace, TZeltoJSON* Content, TZeltoJSON* Value) {
    TZeltoRotPadroes& rp = ZTRP;
    TZeltoMemory ztid;
    // A machine identifier computed with SHA, sent below as hex.
    rp.myPC_UniqueZTID(TCA_SHA, 1, &ztid);
    const struct {
        const char* name;
        const char* value;
    } texts[] = {
        {"CodReport", CodReport.GetText()},
        {"APP_ModuleVersion", rp.myAPP_VersionInstall},
        {"APP_ProductVersion", rp.myAPP_ProductVersion},
        {"APP_ModuleName", rp.myAPP_ModuleName},
        {"APP_ModuleDesc", rp.myAPP_ModuleDesc},
        {"APP_ModulePath", rp.myAPP_ModulePath},
        {"APP_ModulePathConfig", rp.myAPP_ModulePathConfig},
        {"APP_ProductCode", rp.myAPP_ProductCode},
        {"APP_ProductName", rp.myAPP_ProductName},
        {"APP_TitleShow", rp.myAPP_TitleShow},
        {"APP_BuildBinaryExt", rp.myAPP_BuildBinaryExt},
    };
    // Each Add is ANDed into ok, so every field is still attempted but one failure fails the whole
    // value.
    int ok = 1;
    for (const auto& text : texts)
        ok &= Value->Add(text.name, OrEmpty(text.value));
    ok &= Value->Add("APP_BuildIsDebug", static_cast<int32_t>(rp.myAPP_BuildIsDebug));
    ok &= Value->Add("APP_InstanceFileName", rp.myAPP_InstanceFileName(0));
    ok &= Value->Add("APP_InstanceFileVersion", rp.myAPP_InstanceFileVersion());
    ok &= Value->Add("PC_HostName", OrEmpty(rp.myPC_HostName()));
    ok &= Value->Add("PC_UserName", OrEmpty(rp.myPC_UserName()));
    ok &= Value->Add("PC_WorkGroup", OrEmpty(rp.myPC_WorkGroup()));
    ok &= Value->Add("PC_Version_OS", OrEmpty(rp.myPC_Version_OS()));
    ok &= Value->Add("PC_UniqueZTID", Hex(ztid));
    // Configuration fields go in only when HasConfig is set.
    if (Settings.HasConfig != 0) {
        ok &= Value->Add("CNF_AppPath", Settings.AppPath.c_str());
        ok &= Value->Add("CNF_RTC_TimeZone_Hour", Settings.TimeZoneHour);
        ok &= Value->Add("CNF_LOG_Enabled", Settings.LogEnabled);
    }
    // The content travels as the hex of its plain JSON inside this value's JSON.
    ok &= Value->Add("content", Hex(Content->BuffJSONPlain));
    if (ok == 0 || !Value->EncodeJSON()) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao montar o valor do relatorio\n");
        return 0;
    }
    return 1;
}

int TZeltoServiceWebInfo::SealEnvelope(TZeltoTrace& Trace, int32_t TypeWebInfo, TZeltoJSON* Value,
                                       TZeltoMemory* Body) {
    const TZeltoMemory& valueText = Value->BuffJSON;
    TZeltoCrypto md5;
    md5.Config(TCA_MD5, 0);
    md5.Add(&valueText);
    TZeltoJSON envelope;
    // reqCheck carries the MD5 of the same JSON text whose hex is sent as reqValue.
    int ok = md5.Compute(TCM_ECB);
    ok &= envelope.Add("reqType", TypeWebInfo);
    ok &= envelope.Add("reqValue", Hex(valueText));
    // When hashing or an earlier Add failed, an empty check is added; ok is already 0 then.
    ok &= envelope.Add("reqCheck", ok ? md5.GetResultHexAscii() : "");
    ok &= envelope.EncodeJSON();
    TZeltoCrypto cipher;
    ok &= cipher.Config(TCA_DES, Settings.KeyEnvelope, sizeof(Settings.KeyEnvelope), 1);
    ok &= cipher.Add(&envelope.BuffJSON);
    // Zero padding fills the envelope up to a multiple of the DES block of 8 bytes.
    ok &= cipher.Padding(TCP_ZeroPadding);
    ok &= cipher.Compute(TCM_CBC, Settings.IVEnvelope, sizeof(Settings.IVEnvelope));
    TZeltoCrypto base64;
    ok &= base64.Config(TCA_Base64, 1);
    ok &= base64.Add(&cipher.DataResult);
    ok &= base64.Compute(TCM_ECB);
    // A failure at any step of the chain is caught once, here.
    if (ok == 0) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao cifrar o envelope do relatorio\n");
        return 0;
    }
    return Body->Add(&base64.DataResult);
}

int TZeltoServiceWebInfo::ReadAnswer(TZeltoJSON* Answer, TZeltoJSON* dataResult) {
    // result_echo is optional; when present, it is decoded into ResultEcho.
    if (const char* echo = Answer->GetValue("result_echo")) {
        if (DecodeBase64(echo, &ResultEcho) < 0) {
            ResultMsg.Add("Erro decode result_echo");
            return 0;
        }
    }
    const char* value = Answer->GetValue("result_value");
    // result_value is decoded only when the caller gave a JSON to load it into.
    if (dataResult != nullptr && value != nullptr) {
        TZeltoMemory decoded;
        if (DecodeBase64(value, &decoded) < 0) {
            ResultMsg.Add("Erro decode result_value");
            return 0;
        }
        dataResult->LoadFromMemory(&decoded);
    }
    // The server's message is kept even when the result turns out false.
    ResultMsg.Add(OrEmpty(Answer->GetValue("result_msg")));
    TZeltoMemory verdict;
    const char* result = Answer->GetValue("result");
    // A missing result field counts as failure; after upper-casing, true or True also give 1.
    if (result == nullptr || !ZTRP.UpperCase(result, &verdict))
        return 0;
    return std::string_view(verdict.GetText()) == "TRUE" ? 1 : 0;
}

int TZeltoServiceWebInfo::Execute_App_Software_Usage(int UsageType) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoServiceWebInfo::Execute_App_Software_Usage",
                "<%s UsageType=[%d]>\n", UsageType);
    int result = 0;
    trace.Run([&] {
        TZeltoUsageHistory history(Settings.KeyHistory, trace);
        // A zero from Count ends the run and is what the method returns.
        result = history.Count(UsageType);
        if (result == 0)
            return;
        // Either the application's switch or the settings can turn reports off; the count is still
        // returned.
        if (ZTRP.myAPP_UsageReportOff != 0 || Settings.ReportsAllowed() == 0) {
            ZELTO_LOG(trace, DBG_INFO, kReportsOff);
            return;
        }
        // When no send is due, the count is returned without a request.
        if (history.SendIsDue() == 0)
            return;
        if (!Request(TWI_App_Software_Usage, &history.History, nullptr)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao enviar o relatorio de uso, ResultMsg=[%s]\n",
                      TZeltoLogText(ResultMsg.GetText()).c_str());
            return;
        }
        // The history is marked as sent only after the server answered TRUE.
        history.MarkSent();
    });
    return trace.Leave(result);
}

void TZeltoServiceWebInfo::BuildExceptContent(int CanShowWindow, int StateOfExceptionCall,
                                              TExceptCall* ExceptCall, TZeltoJSON* Content) {
    Content->Add("ShowWindow", static_cast<int32_t>(CanShowWindow));
    Content->Add("StateOfExceptionCall", static_cast<int32_t>(StateOfExceptionCall));
    // Without an exception record, only the window and state flags, the optional log tail and the
    // memory size go in.
    if (ExceptCall != nullptr) {
        Content->Add("ExceptionCode", ExceptCall->ExceptionCode);
        Content->Add("ExceptionFlags", ExceptCall->ExceptionFlags);
        Content->Add("ExceptionAddress", ExceptCall->ExceptionAddress);
        Content->Add("File", ExceptCall->FileName);
        Content->Add("Function", ExceptCall->FuncName);
        Content->Add("Line", ExceptCall->LineNumber);
    }
    // The log tail is attached only when ReportMemSize is positive.
    if (Settings.ReportMemSize > 0) {
        TZeltoMemory tail;
        CopyLogTail(&tail);
        Content->Add("LogFile", tail.GetText());
    }
    Content->Add("ReportMemSize", Settings.ReportMemSize);
}

int TZeltoServiceWebInfo::Execute_App_Except_Report(int CanShowWindow, int StateOfExceptionCall,
                                                    TExceptCall* ExceptCall) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoServiceWebInfo::Execute_App_Except_Report",
                "<%s CanShowWindow=[%d] StateOfExceptionCall=[%d]>\n", CanShowWindow, StateOfExceptionCall);
    trace.Run([&] {
        if (Settings.ReportsAllowed() == 0) {
            ZELTO_LOG(trace, DBG_INFO, kReportsOff);
            return;
        }
        if (Settings.HasConfig != 0)
            ZELTO_LOG(trace, DBG_ERROR, "######## ZTCONFIG.........:[%p]\n", static_cast<void*>(ZTCNF));
        TZeltoJSON content;
        BuildExceptContent(CanShowWindow, StateOfExceptionCall, ExceptCall, &content);
        SendExceptContent(&content);
    });
    // Always returns 1; the outcome of the send is only logged.
    return trace.Leave(1);
}

int TZeltoServiceWebInfo::SendExceptContent(TZeltoJSON* Content) {
    static constexpr const char* kName = "TZeltoServiceWebInfo::Execute_App_Except_Report";
    showDEBUG(DBG_INFO, __FILE__, kName, __LINE__, "Executando Exception Report para ServiceWebInfo\n");
    // Each marker is flushed at once, so it is out before the next step runs.
    std::fputs("ANTES: Report para ServiceWebInfo\n", stdout);
    std::fflush(stdout);
    const int result = Request(TWI_App_Except_Report, Content, nullptr);
    if (result == 0)
        showDEBUG(DBG_ERROR, __FILE__, kName, __LINE__,
                  "Falha na ServiceWebInfo.Request - TWI_App_Except_Report\n ");
    std::fputs("APOS: Report para ServiceWebInfo\n", stdout);
    std::fflush(stdout);
    return result;
}
