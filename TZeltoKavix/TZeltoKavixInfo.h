// What a device reports about itself and what the production server writes back to it: the factory
// data and the user data, in fixed-width fields, and their JSON form (the content of the answer to
// SEND_KAVIXINFO and of SET_CONFIG_FABRICA).
//
// A device must get its texts back exactly as it sent them, so a text field holds the text as it is
// written in the JSON, between its quotes: escapes stay as the device wrote them ("a\"b" is kept as
// those four bytes), and are written back unchanged.
#pragma once

#include <cstdint>

class TZeltoMemory;

// Texts are zero-terminated; each width includes the zero.
struct TKavixInfoFabrica {
    int32_t KavixModelo;
    char macAddress[20];
    char versaoAtualizador[20];
    char versaoFirmware[20];
    char versaoHardware[20];
    float BatteryVoltage;
};

struct TKavixInfoUsuario {
    int32_t HasConfig;
    char dispName[30];
    char wifi_SSID[30];
    char wifi_Senha[32];
    int32_t wifi_TOConnectSEG;
    int32_t proxy_ServerPort;
    int32_t proxy_TypeAuthentication;
    char proxy_Username[30];
    char proxy_Password[30];
    char Proxy_ServerHost[100];
    int32_t ntp_ServerPort;
    char ntp_ServerHost[104];
    char plat_ServerHost[100];
    int32_t plat_ServerPort;
    int32_t KavixPlat;
    int32_t req_sleep_timeSEG;
    int32_t req_qtd_leitura_transmit;
    int32_t NivelLog;
    int32_t CalTemperatura;
    int32_t CalPressao;
    int32_t CalUmidade;
    char DeviceToken[60];
};

class TZeltoKavixInfo {
  public:
    TZeltoKavixInfo() { Clear(); }

    void ClearFabrica();
    void ClearUsuario();
    void Clear() {
        ClearFabrica();
        ClearUsuario();
    }

    // Fills the selected parts from the JSON text {"fabrica":..., "usuario":...}, each an object or
    // an array whose first element is the object. A missing key leaves its field as it was; a text
    // longer than its field is cut to the field on whole characters, never inside an escape (and the
    // cut is logged); a number beyond 32 bits is clamped (and logged). Both parts must be present and
    // well formed before anything is written.
    int LoadFromJSON(const TZeltoMemory* dataValue, int HasDataFabrica, int HasDataUsuario);
    // Replaces dataValue with the JSON text of the selected parts, each written as an array holding
    // one object.
    int GenerateJSON(TZeltoMemory* dataValue, int IncDataFabrica, int IncDataUsuario);

    TKavixInfoFabrica infoFabrica;
    TKavixInfoUsuario infoUsuario;
};
