// Where the web information service is and how reports to it are sealed: the group "WebInfo" of
// the configuration, read once into a plain record that a worker thread may keep. Without a
// configuration the record holds the built-in defaults. An empty WEB_URL (the default), DO_NOT_TRACK
// in the environment or WEB_ReportEnabled 0 switches every report off; the usage is still counted.
#pragma once

#include <cstdint>
#include <string>

class TZeltoAppConfig;

constexpr int32_t WEB_GROUP = 4;

class TZeltoWebInfoSettings {
  public:
    // The defaults; nothing is read.
    TZeltoWebInfoSettings();

    // Registers the group and its settings with their defaults (before the configuration loads).
    static int Register(TZeltoAppConfig* Config);
    // The settings of Config (the defaults without one) and the environment's DO_NOT_TRACK.
    void Load(TZeltoAppConfig* Config);
    // 1 unless DO_NOT_TRACK or WEB_ReportEnabled 0 switched reports off.
    int ReportsAllowed() const { return !URL.empty() && ReportEnabled != 0 && DoNotTrack == 0 ? 1 : 0; }

    static constexpr uint8_t kDefaultKeyEnvelope[16] = {0x5A, 0x45, 0x4C, 0x54, 0x4F, 0x2D, 0x57, 0x45,
                                                        0x42, 0x2D, 0x4B, 0x45, 0x59, 0x2D, 0x30, 0x31};
    static constexpr uint8_t kDefaultIVEnvelope[8] = {0x4B, 0x41, 0x56, 0x49, 0x58, 0x2D, 0x49, 0x56};
    static constexpr uint8_t kDefaultKeyHistory[8] = {0x48, 0x49, 0x53, 0x54, 0x2D, 0x4B, 0x45, 0x59};
    // No address until an operator sets one: nothing is sent before.
    static constexpr const char* kDefaultURL = "";

    std::string URL;
    uint8_t KeyEnvelope[16];
    uint8_t IVEnvelope[8];
    uint8_t KeyHistory[8];
    int32_t ReportEnabled = 1;
    int32_t TimeoutSec = 15;
    int32_t DoNotTrack = 0;

    // What the reports carry of the configuration; HasConfig 0 without one.
    int32_t HasConfig = 0;
    std::string AppPath;
    int32_t TimeZoneHour = 0;
    int32_t LogEnabled = 0;
    int32_t ExceptReportEnabled = 1;
    int32_t ReportMemSize = 10240;

  private:
    void LoadBytes(TZeltoAppConfig* Config, const char* Name, uint8_t* Out, uint32_t Len);
};
