// One device session on the production line: the device's TCP connection and its information
// record, the sending of a command and the reading and checking of its answer, and the three
// commands the server issues. Every message either way is one JSON document, bare bytes on the
// connection. The session writes and reads these documents itself (TZeltoKavixObject), not through
// TZeltoJSON: what a device sent must go back to it byte for byte, escapes included.
#pragma once

#include <cstdint>
#include <string>

#include "TZeltoKavixInfo.h"
#include "TZeltoMemory.h"

class TZeltoConexIP;
class TZeltoTrace;

// Result of a device command: 0 success; the device's own "result" is passed on unchanged.
using kvResult = int32_t;
constexpr kvResult KV_OK = 0;
constexpr kvResult KV_ERR_FAIL = 1;       // content not encodable, or an exception before the answer
constexpr kvResult KV_ERR_ALLOC = 2;      // receive buffer not allocated
constexpr kvResult KV_ERR_RECV = 3;       // the receive failed
constexpr kvResult KV_ERR_PARSE = 4;      // the answer is not a JSON document
constexpr kvResult KV_ERR_CONTENT = 7;    // the answer's content is not usable
constexpr kvResult KV_ERR_NO_RESULT = 8;  // the answer has no "result", or one that is no integer
constexpr kvResult KV_ERR_ENCODE = 9;     // the command could not be encoded
constexpr kvResult KV_ERR_SEND = 10;      // the command could not be sent
constexpr kvResult KV_ERR_NO_DATA =
    11;  // nothing arrived in time (the session is closed), or the device went away
constexpr kvResult KV_ERR_PARAM = 12;    // no connection, or a missing argument
constexpr kvResult KV_ERR_COMMAND = 15;  // the answer is for another command

// The factory values SET_CONFIG_FABRICA writes over what the device reported.
constexpr const char* KAVIX_FACTORY_UPDATER = "DEFINIR_ATUALZIA";
constexpr const char* KAVIX_FACTORY_FIRMWARE = "DEFINIR_FIRM";
constexpr const char* KAVIX_FACTORY_HARDWARE = "DEFINIR_HARD";
constexpr int32_t KAVIX_FACTORY_MODEL = 0x41000101;
constexpr float KAVIX_FACTORY_BATTERY = 3.9f;

// An answer is read until its bytes form one whole document, up to this many bytes.
constexpr uint32_t KAVIX_ANSWER_MAX_BYTES = 64 * 1024;

class TZeltoKavixClient {
  public:
    TZeltoKavixClient();
    ~TZeltoKavixClient();
    TZeltoKavixClient(const TZeltoKavixClient&) = delete;
    TZeltoKavixClient& operator=(const TZeltoKavixClient&) = delete;

    // Sends the command (with the JSON text dataContent, when it is not empty, as an array holding
    // its object) and reads the answer's content text into dataAswer (when given). TimeOutSeg and
    // TimeOutMsSeg both negative: no time limit. A stop of the IP server that owns the connection
    // ends the wait. When the time runs out the connection is closed: an answer that came late would
    // otherwise be taken for the next command's.
    kvResult Send_Command(const char* charCommand, const TZeltoMemory* dataContent, TZeltoMemory* dataAswer,
                          int TimeOutSeg, int TimeOutMsSeg);
    // Waits for one whole answer (several pieces are joined, up to KAVIX_ANSWER_MAX_BYTES) and
    // checks it; *charCommand gets the answer's command (null when it has none). Bytes that came
    // after the answer's end are kept for the next answer.
    kvResult Read_DataWait(TZeltoMemory* dataRead, const char** charCommand, TZeltoMemory* dataAswer,
                           int TimeOutSeg, int TimeOutMsSeg);

    kvResult ProcCMD_SEND_KAVIXINFO();
    kvResult ProcCMD_SET_CONFIG_FABRICA();
    kvResult ProcCMD_RESTART();

    // The wire part, without a connection.
    // The command document: "command", then "content" (an array holding the content's object) when
    // the content text is not empty.
    static int BuildCommand(TZeltoMemory* jsonSend, const char* charCommand, const TZeltoMemory* dataContent);
    // 1 when Data holds a whole document (or bytes that can never become one, which the parse then
    // refuses); 0 while more bytes are needed.
    static int AnswerComplete(const uint8_t* Data, uint32_t Len);
    // Checks a received answer: parse, "command", "result" (an integer), and the text of "content"
    // (an object, or an array whose first element is one) into dataAswer. *charCommand then points
    // into dataRead, whose bytes it replaces.
    static kvResult CheckAnswer(TZeltoMemory* dataRead, const char** charCommand, TZeltoMemory* dataAswer);

    // The device's connection; not owned.
    TZeltoConexIP* clientIP = nullptr;
    // The device's address as it connected: kept when a timed-out command closes the connection,
    // which clears the connection's own.
    std::string PeerAddress;
    TZeltoKavixInfo kavixInfo;
    // How long each of the three commands waits for its answer; 0 or less: no limit.
    int32_t AnswerTimeOutSeg = 30;

    // Drops the bytes a failed exchange left behind, kept after an answer or waiting in the
    // connection (an answer that came late or out of step), so that the next pass reads no answer
    // meant for another command. The number of bytes dropped, at most KAVIX_ANSWER_MAX_BYTES.
    uint32_t DiscardAhead();

  private:
    kvResult ReadWhole(TZeltoTrace& Trace, TZeltoMemory* dataRead, int TimeOutSeg, int TimeOutMsSeg);
    // Moves the bytes of dataRead after the answer's end (at End) to pending.
    void KeepAfter(TZeltoMemory* dataRead, uint32_t End);

    // Bytes received after the last answer's end: the start of the next one.
    TZeltoMemory pending;
};
