#include "TZeltoKavixInfo.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

#include "TZeltoJSON.h"
#include "TZeltoLogText.h"
#include "TZeltoTrace.h"

namespace {

enum class TFieldKind { Text, Int, Float };

// One field of a part: its JSON key (the field's name), its kind, where it lies and its width.
struct TInfoField {
    const char* Key;
    TFieldKind Kind;
    size_t Offset;
    size_t Width;
};

#define KAVIX_FIELD(Record, Kind, Name) \
    { #Name, TFieldKind::Kind, offsetof(Record, Name), sizeof(Record::Name) }

// In the order the devices expect them written.
constexpr TInfoField kFabrica[] = {
    KAVIX_FIELD(TKavixInfoFabrica, Text, macAddress),
    KAVIX_FIELD(TKavixInfoFabrica, Text, versaoAtualizador),
    KAVIX_FIELD(TKavixInfoFabrica, Text, versaoFirmware),
    KAVIX_FIELD(TKavixInfoFabrica, Text, versaoHardware),
    KAVIX_FIELD(TKavixInfoFabrica, Int, KavixModelo),
    KAVIX_FIELD(TKavixInfoFabrica, Float, BatteryVoltage),
};

constexpr TInfoField kUsuario[] = {
    KAVIX_FIELD(TKavixInfoUsuario, Text, dispName),
    KAVIX_FIELD(TKavixInfoUsuario, Text, wifi_SSID),
    KAVIX_FIELD(TKavixInfoUsuario, Text, wifi_Senha),
    KAVIX_FIELD(TKavixInfoUsuario, Int, wifi_TOConnectSEG),
    KAVIX_FIELD(TKavixInfoUsuario, Int, HasConfig),
    KAVIX_FIELD(TKavixInfoUsuario, Int, proxy_ServerPort),
    KAVIX_FIELD(TKavixInfoUsuario, Int, proxy_TypeAuthentication),
    KAVIX_FIELD(TKavixInfoUsuario, Text, proxy_Username),
    KAVIX_FIELD(TKavixInfoUsuario, Text, proxy_Password),
    KAVIX_FIELD(TKavixInfoUsuario, Text, Proxy_ServerHost),
    KAVIX_FIELD(TKavixInfoUsuario, Int, ntp_ServerPort),
    KAVIX_FIELD(TKavixInfoUsuario, Text, ntp_ServerHost),
    KAVIX_FIELD(TKavixInfoUsuario, Text, DeviceToken),
    KAVIX_FIELD(TKavixInfoUsuario, Text, plat_ServerHost),
    KAVIX_FIELD(TKavixInfoUsuario, Int, plat_ServerPort),
    KAVIX_FIELD(TKavixInfoUsuario, Int, req_sleep_timeSEG),
    KAVIX_FIELD(TKavixInfoUsuario, Int, KavixPlat),
    KAVIX_FIELD(TKavixInfoUsuario, Int, req_qtd_leitura_transmit),
    KAVIX_FIELD(TKavixInfoUsuario, Int, NivelLog),
    KAVIX_FIELD(TKavixInfoUsuario, Int, CalTemperatura),
    KAVIX_FIELD(TKavixInfoUsuario, Int, CalPressao),
    KAVIX_FIELD(TKavixInfoUsuario, Int, CalUmidade),
};

#undef KAVIX_FIELD

// A part of the record as its fields see it.
struct TInfoPart {
    const char* Key;
    const TInfoField* Fields;
    size_t Count;
    void* Record;
};

template <typename T>
T& FieldAt(void* Record, const TInfoField& Field) {
    return *reinterpret_cast<T*>(static_cast<char*>(Record) + Field.Offset);
}

// How many bytes of a text of Len bytes fit a field of Width: never more than Width - 1, and a cut
// that would split a UTF-8 character keeps the whole character out.
size_t FittingLength(const uint8_t* Text, size_t Len, size_t Width) {
    if (Len < Width)
        return Len;
    size_t fit = Width - 1;
    while (fit > 0 && (Text[fit] & 0xC0) == 0x80)
        --fit;
    return fit;
}

void ReadText(TZeltoTrace& Trace, TZeltoJSON& Doc, void* Record, const TInfoField& Field) {
    const TValueJSON* member = Doc.GetValueJSON(0, Field.Key);
    if (member == nullptr)
        return;
    const TZeltoMemory& value = member->ValueVar;
    size_t len = value.FileData != nullptr ? value.LenFileData : 0;
    // An empty text is written as null (the encoder's rule), so a null read back is the empty text,
    // not the four letters: otherwise every empty field would come back from the device as "null".
    if (member->ScapeValue.LenFileData == 0 && len == 4 && std::memcmp(value.FileData, "null", 4) == 0)
        len = 0;
    const size_t fit = FittingLength(value.FileData, len, Field.Width);
    if (fit < len)
        ZELTO_LOG(Trace, DBG_WARN, "Texto de '%s' com %u bytes cortado para %u bytes\n", Field.Key,
                  static_cast<unsigned>(len), static_cast<unsigned>(fit));
    char* text = &FieldAt<char>(Record, Field);
    std::memset(text, 0, Field.Width);
    if (fit > 0)
        std::memcpy(text, value.FileData, fit);
}

void ReadField(TZeltoTrace& Trace, TZeltoJSON& Doc, void* Record, const TInfoField& Field) {
    switch (Field.Kind) {
        case TFieldKind::Text:
            ReadText(Trace, Doc, Record, Field);
            break;
        case TFieldKind::Int: {
            int32_t& number = FieldAt<int32_t>(Record, Field);
            number = Doc.GetValue_Int(Field.Key, number);
            break;
        }
        case TFieldKind::Float: {
            float& number = FieldAt<float>(Record, Field);
            number = Doc.GetValue_Float(Field.Key, number);
            break;
        }
    }
}

int AddField(TZeltoJSON& Doc, void* Record, const TInfoField& Field) {
    switch (Field.Kind) {
        case TFieldKind::Text: {
            // Bounded by the field, so a record filled by hand without its zero cannot be read past.
            const char* text = &FieldAt<char>(Record, Field);
            return Doc.Add(Field.Key, std::string(text, strnlen(text, Field.Width)).c_str());
        }
        case TFieldKind::Int:
            return Doc.Add(Field.Key, FieldAt<int32_t>(Record, Field));
        case TFieldKind::Float:
            return Doc.Add(Field.Key, FieldAt<float>(Record, Field));
    }
    return 0;
}

// The part's member of Outer parsed into Part; the text is read from the member itself rather than
// through GetValue, whose pooled copies would keep every device's record for the life of the server.
int LoadPart(TZeltoJSON& Outer, const char* Key, TZeltoJSON& Part) {
    const TValueJSON* member = Outer.GetValueJSON(0, Key);
    return member != nullptr && Part.LoadFromMemory(member->ValueVar.GetText());
}

// The part's members in order, then its encoding; the failure texts name the part's document.
int BuildPart(TZeltoTrace& Trace, const TInfoPart& Part, const char* DocName, TZeltoJSON& Doc) {
    for (size_t i = 0; i < Part.Count; ++i) {
        if (!AddField(Doc, Part.Record, Part.Fields[i])) {
            ZELTO_LOG(Trace, DBG_ERROR, "Falha ao adicionar informações no JSON do %s\n", DocName);
            return 0;
        }
    }
    if (!Doc.EncodeJSON()) {
        ZELTO_LOG(Trace, DBG_ERROR, "Falha ao no %s.EncodeJSON\n", DocName);
        return 0;
    }
    return 1;
}

int HasDocument(TZeltoTrace& Trace, TZeltoJSON* dataValue) {
    if (dataValue == nullptr)
        ZELTO_LOG(Trace, DBG_ERROR, "Parametro invalido, dataValue=[%p]\n", static_cast<void*>(dataValue));
    return dataValue != nullptr;
}

}  // namespace

void TZeltoKavixInfo::ClearFabrica() {
    std::memset(&infoFabrica, 0, sizeof(infoFabrica));
}

void TZeltoKavixInfo::ClearUsuario() {
    std::memset(&infoUsuario, 0, sizeof(infoUsuario));
}

int TZeltoKavixInfo::LoadFromJSON(TZeltoJSON* dataValue, int HasDataFabrica, int HasDataUsuario) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixInfo::LoadFromJSON",
                "<%s dataValue=[%p] HasDataFabrica=[%d] HasDataUsuario=[%d]>\n",
                static_cast<void*>(dataValue), HasDataFabrica, HasDataUsuario);
    int result = 0;
    trace.Run([&] {
        if (!HasDocument(trace, dataValue))
            return;
        TZeltoJSON fabrica;
        TZeltoJSON usuario;
        if ((HasDataFabrica && !LoadPart(*dataValue, "fabrica", fabrica)) ||
            (HasDataUsuario && !LoadPart(*dataValue, "usuario", usuario))) {
            // One text for both parts: operators have always searched the log for it.
            ZELTO_LOG(trace, DBG_ERROR, "Erro ao carregar informações de fabrica\n");
            return;
        }
        if (HasDataFabrica) {
            ZELTO_LOG(
                trace, DBG_INFO, "Json fabrica=[%s]\n",
                TZeltoLogText(fabrica.BuffJSONPlain.FileData, fabrica.BuffJSONPlain.LenFileData).c_str());
            for (const TInfoField& field : kFabrica)
                ReadField(trace, fabrica, &infoFabrica, field);
        }
        if (HasDataUsuario) {
            for (const TInfoField& field : kUsuario)
                ReadField(trace, usuario, &infoUsuario, field);
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoKavixInfo::GenerateJSON(TZeltoJSON* dataValue, int IncDataFabrica, int IncDataUsuario) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixInfo::GenerateJSON",
                "<%s dataValue=[%p] IncDataFabrica=[%d] IncDataUsuario=[%d]>\n",
                static_cast<void*>(dataValue), IncDataFabrica, IncDataUsuario);
    int result = 0;
    trace.Run([&] {
        if (!HasDocument(trace, dataValue))
            return;
        const TInfoPart fabricaPart{"fabrica", kFabrica, std::size(kFabrica), &infoFabrica};
        const TInfoPart usuarioPart{"usuario", kUsuario, std::size(kUsuario), &infoUsuario};
        TZeltoJSON fabrica;
        TZeltoJSON usuario;
        if (IncDataFabrica && !BuildPart(trace, fabricaPart, "dataFabrica", fabrica))
            return;
        if (IncDataUsuario && !BuildPart(trace, usuarioPart, "dataUsuario", usuario))
            return;
        dataValue->Clear();
        if (IncDataFabrica && !dataValue->Add(fabricaPart.Key, &fabrica)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao retornar dataFabrica no JSON\n");
            return;
        }
        if (IncDataUsuario && !dataValue->Add(usuarioPart.Key, &usuario)) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao retornar dataUsuario no JSON\n");
            return;
        }
        result = dataValue->EncodeJSON();
    });
    return trace.Leave(result);
}
