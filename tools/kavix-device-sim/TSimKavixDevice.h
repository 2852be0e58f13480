// One simulated networked device: its own information record, and its side of the session protocol
// (commands in, answers out), without the socket. Faults asked for in the options are played here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TDeviceSimOptions.h"
#include "TZeltoKavixAnswerFrame.h"
#include "TZeltoKavixInfo.h"

// Bytes to send, DelayMs after the command they answer.
struct TSimSend {
    std::string Bytes;
    uint32_t DelayMs = 0;
};

class TSimKavixDevice {
  public:
    TSimKavixDevice(const TDeviceSimOptions& Options, uint32_t Index);

    // Takes bytes the server sent; each whole command gets its answer (zero or more pieces) in Out.
    void Receive(const uint8_t* Data, size_t Len, std::vector<TSimSend>& Out);

    // Provisioned: it was configured and restarted, having answered every command with 0.
    bool Provisioned() const { return restarted && configured && failures == 0; }
    // Configured with every text it reported (but the factory's own) back byte for byte.
    bool WrittenBack() const { return configured && mismatched.empty(); }
    // The "result" of each answer, as written.
    const std::vector<std::string>& ResultsSent() const { return results; }
    // One JSON line: the device, what it reported, what it was configured with, the commands seen,
    // and whether its texts came back as sent.
    std::string RecordLine(const char* Outcome) const;

    // The device's own record and its JSON form, as SEND_KAVIXINFO reports it.
    static void FillRecord(uint32_t Seed, uint32_t Index, TZeltoKavixInfo& Info);
    // Whether Key names a text of the record.
    static bool IsTextMember(const std::string& Key);

  private:
    void Execute(const std::string& Command, std::vector<TSimSend>& Out);
    std::string Answer(const std::string& Command, const std::string& Result,
                       const std::string& Content) const;
    void Deliver(std::string Bytes, std::vector<TSimSend>& Out) const;
    bool ApplyConfiguration(const std::string& Command);
    // Puts the texts of the options in place of the record's own in the reported JSON.
    void ReplaceTexts();

    const TDeviceSimOptions& options;
    uint32_t index;
    TZeltoKavixInfo info;
    std::string reported;
    std::string configuredWith;
    std::vector<std::string> commands;
    std::vector<std::string> results;
    // The members whose value came back other than sent.
    std::vector<std::string> mismatched;
    TZeltoKavixAnswerFrame frame;
    std::string pending;
    bool configured = false;
    bool restarted = false;
    uint32_t failures = 0;
};
