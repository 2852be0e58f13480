// The provisioning record of the factory: one CSV line per finished device session, appended to
// $ZELTO_HOME/Kavix/Fabrica/provisioning.csv. Sessions run on threads of their own and hand their line
// to this one writer, which writes each line whole with a single write under its lock, so lines never
// interleave, and nothing is held back in a buffer of the program. Only what identifies a device and
// how its session went is recorded: never a password or a token.
//
// The record fails closed: once it cannot be opened, or a line cannot be written, or room for the
// next lines cannot be set aside, it is down, with the reason, until Retry finds it writable again.
// The production server asks Ready before it configures a device, so that no device is configured
// whose line could not be written.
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
    // Told when the record goes down (Down true) or works again, outside the writer's lock; Problem
    // says why it is down.
    using TStateChanged = void (*)(void* Context, bool Down);
    // Disk space set aside beyond the file's end before a device is configured, so that the lines of
    // the sessions under way fit even when the disk fills meanwhile.
    static constexpr int64_t ReserveBytes = 256 * 1024;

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
    // the header, and sets room aside. 1; or 0 with the record down (logged).
    int Open(const std::string& FileName);
    // Closes the file, giving back the room set aside; the record is then neither open nor down.
    void Close();
    bool IsOpen() const;
    // 1 when the record can take the line of one more session: open, working, and with room set
    // aside. Otherwise the record is (or goes) down and 0.
    int Ready();
    // While down: opens the file again and sets room aside; 1 when the record works (again).
    int Retry();
    bool IsDown() const;
    // Why the record is down, as the system words it ("" when it is not).
    std::string Problem() const;
    // Appends the entry's line. 1 when the whole line reached the file; otherwise the file is cut
    // back to its last whole line, the failure counted and logged, the record down, and 0.
    int Write(const TZeltoKavixAuditEntry& Entry);
    void SetStateChanged(TStateChanged Hook, void* Context);

    // The line Write appends for Entry, with its line end.
    static std::string Line(const TZeltoKavixAuditEntry& Entry);

    uint64_t LinesWritten() const;
    uint64_t LinesLost() const;
    const std::string& FileName() const { return fileName; }

  private:
    int WriteWhole(const std::string& Text);
    int OpenFile();
    int Reserve();
    // Marks the record down (or up) with the reason of Error; true when that is a change.
    bool GoDown(int Error, const char* What);
    bool GoUp();
    void Tell(bool Changed);

    mutable TZeltoMutex mutex;
    int fd = -1;
    std::string fileName;
    bool down = false;
    std::string problem;
    TStateChanged stateChanged = nullptr;
    void* stateContext = nullptr;
    uint64_t linesWritten = 0;
    uint64_t linesLost = 0;
};
