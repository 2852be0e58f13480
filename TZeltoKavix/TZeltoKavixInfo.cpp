#include "TZeltoKavixInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "TZeltoKavixObject.h"
#include "TZeltoLogText.h"
#include "TZeltoMemory.h"
#include "TZeltoRotPadroes.h"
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

// How long the escape sequence at At is: a backslash and the byte after it, six bytes for \uXXXX and
// twelve for a surrogate pair written as two of them (one character either way).
size_t EscapeLength(std::string_view Raw, size_t At) {
    const auto isHex = [&](size_t From) {
        return From + 4 <= Raw.size() &&
               std::all_of(Raw.begin() + static_cast<std::ptrdiff_t>(From),
                           Raw.begin() + static_cast<std::ptrdiff_t>(From + 4),
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    if (At + 1 >= Raw.size() || Raw[At + 1] != 'u' || !isHex(At + 2))
        return 2;
    const auto unit = [&](size_t From) { return std::stoul(std::string(Raw.substr(From, 4)), nullptr, 16); };
    const unsigned long high = unit(At + 2);
    if (high >= 0xD800 && high <= 0xDBFF && At + 7 < Raw.size() && Raw[At + 6] == '\\' &&
        Raw[At + 7] == 'u' && isHex(At + 8)) {
        const unsigned long low = unit(At + 8);
        if (low >= 0xDC00 && low <= 0xDFFF)
            return 12;
    }
    return 6;
}

// How many bytes of a text's JSON form fit a field of Width: never more than Width - 1, and a cut
// that would split an escape sequence or a UTF-8 character keeps the whole of it out. A zero byte
// ends the text, as it ends the field.
size_t FittingLength(std::string_view Raw, size_t Width) {
    Raw = Raw.substr(0, Raw.find('\0'));
    const size_t limit = std::min(Raw.size(), Width - 1);
    size_t fit = limit;
    for (size_t at = 0; at < limit;) {
        if (Raw[at] != '\\') {
            ++at;
            continue;
        }
        const size_t length = EscapeLength(Raw, at);
        if (at + length > limit) {
            fit = at;
            break;
        }
        at += length;
    }
    while (fit > 0 && fit < Raw.size() && (static_cast<uint8_t>(Raw[fit]) & 0xC0) == 0x80)
        --fit;
    return fit;
}

void ReadText(TZeltoTrace& Trace, const TKavixMember& Member, void* Record, const TInfoField& Field) {
    if (Member.Type == TKavixMember::Kind::Nested) {
        // Written back between quotes, an object would no longer be JSON: the field keeps its text.
        ZELTO_LOG(Trace, DBG_WARN, "Valor de '%s' nao e um texto, ignorado: [%s]\n", Field.Key,
                  TZeltoKavixObject::Excerpt(Member.Value).c_str());
        return;
    }
    // An empty text is written as null (the encoder's rule), so a null read back is the empty text.
    const std::string_view raw = Member.IsNull() ? std::string_view() : Member.Value;
    const size_t fit = FittingLength(raw, Field.Width);
    if (fit < raw.size())
        ZELTO_LOG(Trace, DBG_WARN, "Texto de '%s' com %u bytes cortado para %u bytes\n", Field.Key,
                  static_cast<unsigned>(raw.size()), static_cast<unsigned>(fit));
    char* text = &FieldAt<char>(Record, Field);
    std::memset(text, 0, Field.Width);
    if (fit > 0)
        std::memcpy(text, raw.data(), fit);
}

void ReadField(TZeltoTrace& Trace, const TZeltoKavixObject& Part, void* Record, const TInfoField& Field) {
    const TKavixMember* member = Part.Find(Field.Key);
    if (member == nullptr)
        return;
    if (Field.Kind == TFieldKind::Text) {
        ReadText(Trace, *member, Record, Field);
        return;
    }
    // A null or empty number leaves the field as it was.
    if (member->IsNull() || member->Value.empty())
        return;
    if (Field.Kind == TFieldKind::Float) {
        FieldAt<float>(Record, Field) = static_cast<float>(ZTRP.TextToFloat(
            member->Value.data(), static_cast<int>(std::min<size_t>(member->Value.size(), 64))));
        return;
    }
    bool clamped = false;
    FieldAt<int32_t>(Record, Field) = TZeltoKavixObject::ToInt32(member->Value, clamped);
    if (clamped)
        ZELTO_LOG(Trace, DBG_WARN, "Numero de '%s' fora do intervalo, recebido [%s], usado [%d]\n", Field.Key,
                  TZeltoKavixObject::Excerpt(member->Value).c_str(), FieldAt<int32_t>(Record, Field));
}

// A text as the record holds it is written back as it is: it must still be a JSON text (no bare
// quote, no backslash left without the byte it escapes).
bool IsJSONText(std::string_view Raw) {
    for (size_t at = 0; at < Raw.size(); ++at) {
        if (Raw[at] == '"')
            return false;
        if (Raw[at] == '\\' && ++at == Raw.size())
            return false;
    }
    return true;
}

int AddField(TZeltoTrace& Trace, std::string& Out, void* Record, const TInfoField& Field) {
    Out += '"';
    Out += Field.Key;
    Out += "\":";
    switch (Field.Kind) {
        case TFieldKind::Text: {
            // Bounded by the field, so a record filled by hand without its zero cannot be read past.
            const char* text = &FieldAt<char>(Record, Field);
            const std::string_view raw(text, strnlen(text, Field.Width));
            if (!IsJSONText(raw)) {
                ZELTO_LOG(Trace, DBG_ERROR, "Texto de '%s' nao e um texto JSON: [%s]\n", Field.Key,
                          TZeltoKavixObject::Excerpt(raw).c_str());
                return 0;
            }
            if (raw.empty()) {
                Out += "null";
            } else {
                Out += '"';
                Out += raw;
                Out += '"';
            }
            return 1;
        }
        case TFieldKind::Int:
            Out += std::to_string(FieldAt<int32_t>(Record, Field));
            return 1;
        case TFieldKind::Float: {
            // Always with a point, whatever the process's locale.
            char number[64];
            const char* end =
                std::to_chars(number, number + sizeof(number),
                              static_cast<double>(FieldAt<float>(Record, Field)), std::chars_format::fixed, 2)
                    .ptr;
            Out.append(number, static_cast<size_t>(end - number));
            return 1;
        }
    }
    return 0;
}

// The part's member of Outer read into Part: an object, or an array whose first element is one.
bool LoadPart(const TZeltoKavixObject& Outer, const char* Key, TZeltoKavixObject& Part) {
    const TKavixMember* member = Outer.Find(Key);
    return member != nullptr && member->Type == TKavixMember::Kind::Nested && Part.Read(member->Value);
}

// The part as an array holding its object, its members in order; the failure text names the part.
int BuildPart(TZeltoTrace& Trace, const TInfoPart& Part, const char* DocName, std::string& Out) {
    Out += '"';
    Out += Part.Key;
    Out += "\":[{";
    for (size_t i = 0; i < Part.Count; ++i) {
        if (i > 0)
            Out += ',';
        if (!AddField(Trace, Out, Part.Record, Part.Fields[i])) {
            ZELTO_LOG(Trace, DBG_ERROR, "Falha ao adicionar informações no JSON do %s\n", DocName);
            return 0;
        }
    }
    Out += "}]";
    return 1;
}

template <typename Memory>
int HasDocument(TZeltoTrace& Trace, Memory* dataValue) {
    if (dataValue == nullptr)
        ZELTO_LOG(Trace, DBG_ERROR, "Parametro invalido, dataValue=[%p]\n",
                  static_cast<const void*>(dataValue));
    return dataValue != nullptr;
}

}  // namespace

void TZeltoKavixInfo::ClearFabrica() {
    std::memset(&infoFabrica, 0, sizeof(infoFabrica));
}

void TZeltoKavixInfo::ClearUsuario() {
    std::memset(&infoUsuario, 0, sizeof(infoUsuario));
}

int TZeltoKavixInfo::LoadFromJSON(const TZeltoMemory* dataValue, int HasDataFabrica, int HasDataUsuario) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixInfo::LoadFromJSON",
                "<%s dataValue=[%p] HasDataFabrica=[%d] HasDataUsuario=[%d]>\n",
                static_cast<const void*>(dataValue), HasDataFabrica, HasDataUsuario);
    int result = 0;
    trace.Run([&] {
        if (!HasDocument(trace, dataValue))
            return;
        TZeltoKavixObject content;
        TZeltoKavixObject fabrica;
        TZeltoKavixObject usuario;
        const std::string_view text(reinterpret_cast<const char*>(dataValue->FileData),
                                    dataValue->FileData != nullptr ? dataValue->LenFileData : 0);
        if (!content.Read(text) || (HasDataFabrica && !LoadPart(content, "fabrica", fabrica)) ||
            (HasDataUsuario && !LoadPart(content, "usuario", usuario))) {
            // One text for both parts: operators have always searched the log for it.
            ZELTO_LOG(trace, DBG_ERROR, "Erro ao carregar informações de fabrica\n");
            return;
        }
        if (HasDataFabrica) {
            const std::string_view shown = content.Find("fabrica")->Value;
            ZELTO_LOG(trace, DBG_INFO, "Json fabrica=[%s]\n", TZeltoLogText(shown).c_str());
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

int TZeltoKavixInfo::GenerateJSON(TZeltoMemory* dataValue, int IncDataFabrica, int IncDataUsuario) {
    ZELTO_TRACE(trace, DBG_HEAD_MAIN, "TZeltoKavixInfo::GenerateJSON",
                "<%s dataValue=[%p] IncDataFabrica=[%d] IncDataUsuario=[%d]>\n",
                static_cast<void*>(dataValue), IncDataFabrica, IncDataUsuario);
    int result = 0;
    trace.Run([&] {
        if (!HasDocument(trace, dataValue))
            return;
        const TInfoPart fabricaPart{"fabrica", kFabrica, std::size(kFabrica), &infoFabrica};
        const TInfoPart usuarioPart{"usuario", kUsuario, std::size(kUsuario), &infoUsuario};
        std::string text = "{";
        if (IncDataFabrica && !BuildPart(trace, fabricaPart, "dataFabrica", text))
            return;
        if (IncDataFabrica && IncDataUsuario)
            text += ',';
        if (IncDataUsuario && !BuildPart(trace, usuarioPart, "dataUsuario", text))
            return;
        text += '}';
        dataValue->Clear();
        result = dataValue->Add(text.data(), static_cast<uint32_t>(text.size()));
    });
    return trace.Leave(result);
}
