// The client of the maker's web information service: the usage report and the exception report.
// Each report is a JSON envelope, enciphered (two-key triple DES, CBC) and Base64-encoded, posted
// to the service, which answers with a plain JSON document.
#pragma once

#include <cstdint>

#include "TZeltoConexHTTP.h"
#include "TZeltoMemory.h"
#include "TZeltoWebInfoSettings.h"

class TZeltoJSON;
class TZeltoTrace;
class TZeltoUsageHistory;
struct TExceptCall;

// Report types ("reqType").
constexpr int32_t TWI_App_Except_Report = 9000;
constexpr int32_t TWI_App_Software_Usage = 9999;

class TZeltoServiceWebInfo {
  public:
    // With the settings of ZTCNF (the defaults without it) and the environment.
    TZeltoServiceWebInfo();
    // With settings read before, for a worker thread that must not touch the configuration.
    explicit TZeltoServiceWebInfo(const TZeltoWebInfoSettings& Settings);

    // Sends one report; 1 when the service answered "result" TRUE in any letter case. ResultMsg,
    // ResultEcho and CodReport hold the outcome; dataResult, when given, the decoded "result_value".
    // With GivenCodReport the report goes out under that code (a report sent again), otherwise
    // under a new one.
    int Request(int32_t TypeWebInfo, TZeltoJSON* dataContent, TZeltoJSON* dataResult,
                const char* GivenCodReport = nullptr);
    // The service's answer text (consumed) read as Request reads it: 1 when "result" is TRUE in any
    // letter case; ResultMsg, ResultEcho and dataResult as after Request.
    int TakeAnswer(TZeltoMemory* AnswerText, TZeltoJSON* dataResult);
    // Counts the program's use and sends the counters when due. 1 when they were counted and stored.
    int Execute_App_Software_Usage(int UsageType);
    // Queues the exception report of the frame shown (or none), with the log tail as it is now, for
    // the exception reports' worker (TZeltoExceptReports). Always 1.
    int Execute_App_Except_Report(int CanShowWindow, int StateOfExceptionCall, TExceptCall* ExceptCall);
    // Sends an exception report whose content is given (a crash kept from an earlier run); the
    // log tail, when it has one, is added by the caller. 1 when the service took it.
    int SendExceptContent(TZeltoJSON* Content);

    TZeltoConexHTTP ConexHTTP;
    TZeltoMemory ResultMsg;
    TZeltoMemory ResultEcho;
    TZeltoMemory CodReport;
    // 1 when the last Request got an answer that reads as one (a refusal included); 0 when it was
    // cut or never reached the service, so that whether the service took it is unknown.
    int Answered = 0;
    TZeltoWebInfoSettings Settings;

  private:
    int BuildReportValue(TZeltoTrace& Trace, TZeltoJSON* Content, TZeltoJSON* Value);
    int SealEnvelope(TZeltoTrace& Trace, int32_t TypeWebInfo, TZeltoJSON* Value, TZeltoMemory* Body);
    int ReadAnswer(TZeltoJSON* Answer, TZeltoJSON* dataResult);
    // Sends the usage counters Sent under Code and, once the service took them, takes them away.
    int SendUsage(TZeltoTrace& Trace, TZeltoUsageHistory& History, TZeltoJSON* Sent, const char* Code);
    void BuildExceptContent(int CanShowWindow, int StateOfExceptionCall, TExceptCall* ExceptCall,
                            TZeltoJSON* Content);
};
