/*
 * Parses the headless command line against a fixed table of option names and kinds. Flags go into
 * a set, text values into one map and number and switch values into another, each keyed by the
 * option's name. Parse splits each argument at '=' or takes the next argument as its value, then
 * hands it to SetValue, which checks it by kind and range. The accessors and ApplyTo only read
 * those maps, so Parse must run first. ApplyTo copies only the options that were given, so every
 * other setting keeps the value already loaded.
 */
#include "THeadlessOptions.h"

#include <charconv>
#include <cstring>

#include "TCapturaConfig.h"

namespace {

// Flag takes no value; Text takes any non-empty string; Number takes a decimal inside the option's
// range; Switch takes only "on" or "off", stored as 1 or 0.
enum class Kind { Flag, Text, Number, Switch };

struct Option {
    const char* name;
    Kind kind;
    TCapturaConfig::Range range;
};

constexpr TCapturaConfig::Range kNone{0, 0};
// Readings and seconds must be at least 1, so a 0 from Number can only mean the option was not
// given.
constexpr TCapturaConfig::Range kCount{1, INT32_MAX};

constexpr Option kOptions[] = {
    {"--headless", Kind::Flag, kNone},
    {"--quiet", Kind::Flag, kNone},
    {"--port", Kind::Text, kNone},
    {"--out", Kind::Text, kNone},
    {"--model", Kind::Number, TCapturaConfig::RangeModelo},
    {"--period", Kind::Number, TCapturaConfig::RangeTempo},
    {"--digital", Kind::Switch, kNone},
    {"--digital-period", Kind::Number, TCapturaConfig::RangeTempo},
    {"--voltage", Kind::Switch, kNone},
    {"--vmax", Kind::Number, TCapturaConfig::RangeTensaoMaxima},
    {"--readings", Kind::Number, kCount},
    {"--seconds", Kind::Number, kCount},
    {"--stats-json", Kind::Text, kNone},
};

// Exact, case-sensitive match over the table; a name not in it gives null, which Parse reports as
// an unknown option.
const Option* FindOption(const std::string& name) {
    for (const Option& option : kOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// A whole decimal number without sign inside Range.
bool ParseNumber(const char* text, const TCapturaConfig::Range& range, int64_t& value) {
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    // from_chars accepts a leading '-', so the first character must be a digit; stop == end
    // rejects trailing text such as "500ms", and a value too large for int64 fails with an error
    // code. For example, "0500" gives 500.
    return *text >= '0' && *text <= '9' && error == std::errc() && stop == end && range.Contains(value);
}

}  // namespace

bool THeadlessOptions::Wanted(int argc, char** argv) {
    // "--headless=..." too, so that Parse can say what is wrong with it.
    for (int i = 1; i < argc; i++) {
        // Ten is the length of "--headless", so "--headlessX" does not count, while "--headless"
        // and "--headless=1" do.
        if (std::strncmp(argv[i], "--headless", 10) == 0 && (argv[i][10] == 0 || argv[i][10] == '='))
            return true;
    }
    return false;
}

const char* THeadlessOptions::Usage() {
    return "uso: Kavix-Captura --headless [--port CAMINHO] [--out ARQUIVO] [--model 0|1|2] [--period MS]\n"
           "                     [--digital on|off] [--digital-period MS] [--voltage on|off] [--vmax MV]\n"
           "                     [--readings N] [--seconds S] [--quiet] [--stats-json ARQUIVO]\n"
           "Captura sem janela: inicia o sensor na porta serial, acrescenta uma linha por leitura ao "
           "arquivo\n"
           "CSV e para depois de N leituras gravadas, de S segundos, ou com SIGINT, SIGTERM ou SIGHUP.\n"
           "  --model 0, 1, 2    Kavix-UQD05 (5 A), Kavix-UQD20 (20 A), Kavix-UQD30 (30 A)\n"
           "  --period, --digital-period  30 a 5000 ms;  --vmax  0 a 5000 mV\n"
           "  --quiet            sem o estado da captura a cada segundo; o resumo final sai sempre\n"
           "  --stats-json ARQUIVO  grava as estatísticas da captura em ARQUIVO, um objeto JSON, ao fim\n"
           "As opções omitidas vêm das configurações salvas do grupo \"Captura\", que não são alteradas.\n"
           "Saída: 0 parada normal; 1 porta perdida durante a captura, linhas ou estatísticas não gravadas;\n"
           "       2 uso incorreto; 3 arquivo ou porta não abertos; 4 o dispositivo não confirmou o "
           "início.\n";
}

int THeadlessOptions::Parse(int argc, char** argv, std::string& Error) {
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        // Help wins wherever it appears, even after options already parsed or before an invalid
        // one later on.
        if (name == "--help" || name == "-h")
            return 0;
        // "--period=200" becomes the name "--period" and the value "200"; the split is at the
        // first '=', so the value may itself contain '='.
        const size_t equals = name.find('=');
        std::string inlineValue;
        if (equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.erase(equals);
        }
        const Option* option = FindOption(name);
        if (option == nullptr) {
            Error = "opção desconhecida " + name;
            return -1;
        }
        if (option->kind == Kind::Flag) {
            if (equals != std::string::npos) {
                Error = name + " não leva valor";
                return -1;
            }
            flags.insert(name);
            continue;
        }
        // Without '=', the next argument is taken as the value even when it starts with "--", so
        // "--port --quiet" sets the port to "--quiet"; at the end of argv the value is null and
        // SetValue reports it missing.
        const char* value = equals != std::string::npos ? inlineValue.c_str()
                            : i + 1 < argc              ? argv[++i]
                                                        : nullptr;
        // SetValue returns only 1 or 0, and on 0 it has already written Error.
        if (SetValue(name, value, Error) != 1)
            return -1;
    }
    return 1;
}

int THeadlessOptions::SetValue(const std::string& Name, const char* Value, std::string& Error) {
    // Never null here, since Parse calls this only with a name it found in the table.
    const Option* option = FindOption(Name);
    int64_t number = 0;
    // An empty value, as in "--out=", is refused for every kind.
    bool valid = Value != nullptr && *Value != 0;
    if (valid && option->kind == Kind::Text) {
        texts[Name] = Value;
    } else if (valid && option->kind == Kind::Switch) {
        valid = std::strcmp(Value, "on") == 0 || std::strcmp(Value, "off") == 0;
        // The map is written even for a refused value, but Parse then returns -1; a repeated
        // option overwrites, so the last value wins.
        numbers[Name] = std::strcmp(Value, "on") == 0 ? 1 : 0;
    } else if (valid) {
        valid = ParseNumber(Value, option->range, number);
        numbers[Name] = number;
    }
    if (!valid) {
        Error = "valor inválido ou ausente em " + Name;
        // Number and Switch options add the values they accept to the message; Text options get no
        // hint.
        if (option->kind == Kind::Number)
            Error +=
                " (" + std::to_string(option->range.Min) + " a " + std::to_string(option->range.Max) + ")";
        if (option->kind == Kind::Switch)
            Error += " (on ou off)";
    }
    return valid ? 1 : 0;
}

std::string THeadlessOptions::Text(const char* Name) const {
    const auto found = texts.find(Name);
    return found != texts.end() ? found->second : std::string();
}

int64_t THeadlessOptions::Number(const char* Name) const {
    const auto found = numbers.find(Name);
    return found != numbers.end() ? found->second : 0;
}

// The pointer-to-member tables map each option to the field it overrides; readings, seconds,
// stats-json and the flags are not applied here but read through their accessors.
void THeadlessOptions::ApplyTo(TCapturaConfig& Settings) const {
    const struct {
        const char* name;
        std::string TCapturaConfig::*field;
    } kTexts[] = {{"--port", &TCapturaConfig::PortaSerial}, {"--out", &TCapturaConfig::ArquivoOutput}};
    for (const auto& text : kTexts) {
        const auto found = texts.find(text.name);
        if (found != texts.end())
            Settings.*text.field = found->second;
    }
    const struct {
        const char* name;
        int32_t TCapturaConfig::*field;
    } kNumbers[] = {
        {"--model", &TCapturaConfig::KavixModelo},
        {"--period", &TCapturaConfig::TempoAtualiza},
        {"--digital", &TCapturaConfig::LerDigital1},
        {"--digital-period", &TCapturaConfig::TempoAtualizaDigital1},
        {"--voltage", &TCapturaConfig::LerTensao},
        {"--vmax", &TCapturaConfig::TensaoMaxima},
    };
    for (const auto& number : kNumbers) {
        const auto found = numbers.find(number.name);
        if (found != numbers.end())
            Settings.*number.field = static_cast<int32_t>(found->second);
    }
}
