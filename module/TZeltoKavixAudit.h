// The provisioning record of the factory: one CSV line per finished device session, appended to
// $ZELTO_HOME/Kavix/Fabrica/provisioning.csv. Sessions run on threads of their own and hand their line
// to this one writer, which writes each line whole with a single write under its lock, so lines never
// interleave, and nothing is held back in a buffer of the program. Only what identifies a device and
// how its session went is recorded: never a password or a token.
#pragma once

#include <cstdint>
#include <string>

#include "TZeltoMutex.h"

// What one session did to one device.
struct TZeltoKavixAuditEntry {
    // The commands of the factory sequence, in the order they run.
    static constexpr int Commands = 3;
    // A command the session never reached.
    static constexpr int NotRun = INT32_MIN;
    static constexpr const char* CommandNames[Commands] = {"SEND_KAVIXINFO", "SET_CONFIG_FABRICA", "RESTART"};

    int64_t EndedMs = 0;  // when the session ended, milliseconds since 1970 (UTC)
    std::string PeerAddress;
    std::string MacAddress;
    int32_t KavixModelo = 0;  // as the device reported it
    std::string VersaoAtualizador;
    std::string VersaoFirmware;
    std::string VersaoHardware;
    int32_t Results[Commands] = {NotRun, NotRun, NotRun};  // of the last pass
    uint32_t Passes = 0;
    double DurationMs = 0;

    // The last command the last pass reached (-1: none).
    int LastReached() const {
        int reached = -1;
        for (int i = 0; i < Commands; i++)
            reached = Results[i] != NotRun ? i : reached;
        return reached;
    }
    // All three commands succeeded.
    bool Provisioned() const {
        int succeeded = 0;
        for (const int32_t result : Results)
            succeeded += result == 0 ? 1 : 0;
        return succeeded == Commands;
    }
};

class TZeltoKavixAudit {
  public:
    static constexpr const char* Header =
        "time,peer,macAddress,KavixModelo,versaoAtualizador,versaoFirmware,versaoHardware,"
        "SEND_KAVIXINFO,SET_CONFIG_FABRICA,RESTART,passes,duration_ms\n";

    TZeltoKavixAudit() = default;
    ~TZeltoKavixAudit();
    TZeltoKavixAudit(const TZeltoKavixAudit&) = delete;
    TZeltoKavixAudit& operator=(const TZeltoKavixAudit&) = delete;

    // The record's place under the program's own folder (myAPP_ModulePath).
    static std::string DefaultPath();

    // Opens FileName for appending, creating its folder and, when the file is new or empty, writing
    // the header. 1 or 0 (logged).
    int Open(const std::string& FileName);
    void Close();
    bool IsOpen() const;
    // Appends the entry's line. 1 when the whole line reached the file; otherwise the file is cut
    // back to its last whole line, the failure counted and logged, and 0.
    int Write(const TZeltoKavixAuditEntry& Entry);

    // The line Write appends for Entry, with its line end.
    static std::string Line(const TZeltoKavixAuditEntry& Entry);

    uint64_t LinesWritten() const;
    uint64_t LinesLost() const;
    const std::string& FileName() const { return fileName; }

  private:
    int WriteWhole(const std::string& Text);

    mutable TZeltoMutex mutex;
    int fd = -1;
    std::string fileName;
    uint64_t linesWritten = 0;
    uint64_t linesLost = 0;
};
