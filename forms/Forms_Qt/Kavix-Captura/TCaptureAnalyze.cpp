/*
 * Runs the --analyze mode. Main parses the arguments into the option fields, and then Run either
 * lists the file's captures or prints one capture's stretch, optionally writing its statistics as
 * JSON. TCaptureCsvReader reads the file. Analyze hands it a TCaptureSelection built from the
 * capture number and the --from/--to bounds, and after the read takes the stretch text and the
 * statistics from that selection. Every path returns one of the ANALYZE_EXIT codes; errors go to
 * stderr and results go to stdout.
 */
#include "TCaptureAnalyze.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "TCaptureCsvReader.h"
#include "TCaptureSelection.h"
#include "TZeltoFile.h"

namespace {

constexpr const char* kAnalyze = "--analyze";

// A whole number from 0 up, and nothing else.
bool NonNegative(const char* Text, int64_t& Out) {
    const char* end = Text + std::strlen(Text);
    const auto [stop, error] = std::from_chars(Text, end, Out);
    // from_chars accepts a leading minus, so the sign test is what rejects negatives. The end test
    // rejects trailing text such as '12ms', and empty text fails too.
    return error == std::errc() && stop == end && end != Text && Out >= 0;
}

void TellSkipped(const std::string& Path, const TCaptureCsvReader& Reader) {
    // Nothing is printed when every line of the file was a reading.
    if (Reader.LinhasIgnoradas() == 0)
        return;
    std::fprintf(stderr,
                 "Linhas ignoradas no arquivo '%s' (não são leituras): %llu, a primeira na linha %llu.\n",
                 Path.c_str(), static_cast<unsigned long long>(Reader.LinhasIgnoradas()),
                 static_cast<unsigned long long>(Reader.PrimeiraIgnorada()));
}

}  // namespace

bool TCaptureAnalyze::Wanted(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        // Found anywhere on the line, in either the separate form or the '=' form.
        if (std::strcmp(argv[i], kAnalyze) == 0 || std::strncmp(argv[i], "--analyze=", 10) == 0)
            return true;
    }
    return false;
}

const char* TCaptureAnalyze::Usage() {
    return "uso: Kavix-Captura --analyze ARQUIVO.csv [--capture K|list] [--from MS] [--to MS] [--stats-json "
           "SAIDA]\n"
           "Estatísticas de uma captura gravada, ou de um trecho dela, sem janela.\n"
           "  --capture K      a captura K do arquivo (1 a primeira; a última sem esta opção)\n"
           "  --capture list   lista as capturas do arquivo\n"
           "  --from MS        início do trecho, em ms desde a primeira leitura da captura (0)\n"
           "  --to MS          fim do trecho, em ms (o fim da captura)\n"
           "  --stats-json SAIDA   grava as estatísticas em SAIDA como JSON\n"
           "Saída: 0 sucesso, 2 erro de uso, 3 arquivo ilegível, sem a captura pedida ou SAIDA não "
           "gravada.\n";
}

int TCaptureAnalyze::Main(int argc, char** argv) {
    TCaptureAnalyze analyze;
    std::string error;
    const int parsed = analyze.Parse(argc, argv, error);
    if (parsed <= 0) {
        if (parsed < 0)
            std::fprintf(stderr, "Kavix-Captura: %s\n", error.c_str());
        std::fputs(Usage(), parsed < 0 ? stderr : stdout);
        return parsed < 0 ? ANALYZE_EXIT_USAGE : ANALYZE_EXIT_OK;
    }
    return analyze.Run();
}

int TCaptureAnalyze::Parse(int argc, char** argv, std::string& Error) {
    // Help is looked for before any other argument is checked, so '--analyze --help' shows the
    // usage even though no file is given.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return 0;
    }
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        // Every argument must start with '--'; values are consumed together with their option and
        // never reach this test.
        if (name.rfind("--", 0) != 0) {
            Error = "argumento inesperado '" + name + "'";
            return -1;
        }
        const char* value = nullptr;
        const size_t equals = name.find('=');
        // '--name=value' splits at the first '='. Otherwise the next argument is taken as the
        // value even when it starts with '--'. For example, '--from --to' gives --from the value
        // '--to', which then fails as a number.
        if (equals != std::string::npos) {
            value = argv[i] + equals + 1;
            name.resize(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        // Only a last option with no argument after it lacks a value. A '--name=' form gives an
        // empty value, which SetOption rejects for every option.
        if (value == nullptr) {
            Error = "falta o valor de " + name;
            return -1;
        }
        if (SetOption(name, value, Error) == 0)
            return -1;
    }
    // The file is required even with --capture list.
    if (path.empty()) {
        Error = "falta o arquivo de --analyze";
        return -1;
    }
    // Because toMs defaults to INT64_MAX, this fails only when both bounds are given, for example
    // --from 500 --to 200.
    if (fromMs > toMs) {
        Error = "--from depois de --to";
        return -1;
    }
    return 1;
}

int TCaptureAnalyze::SetOption(const std::string& Name, const char* Value, std::string& Error) {
    int64_t number = 0;
    // An empty value, a capture of 0 or a negative time falls through to the error branch below. A
    // repeated option overwrites the earlier value.
    if (Name == kAnalyze && Value[0] != 0) {
        path = Value;
    } else if (Name == "--stats-json" && Value[0] != 0) {
        statsJson = Value;
    } else if (Name == "--capture" && std::strcmp(Value, "list") == 0) {
        list = true;
    } else if (Name == "--capture" && NonNegative(Value, number) && number > 0) {
        capture = number;
    } else if ((Name == "--from" || Name == "--to") && NonNegative(Value, number)) {
        (Name == "--from" ? fromMs : toMs) = number;
    } else {
        // known separates a bad value for a real option from an option this mode does not have.
        const bool known = Name == kAnalyze || Name == "--stats-json" || Name == "--capture" ||
                           Name == "--from" || Name == "--to";
        Error =
            known ? "valor inválido para " + Name + ": '" + Value + "'" : "opção desconhecida '" + Name + "'";
        return 0;
    }
    return 1;
}

int TCaptureAnalyze::Run() const {
    // With list, the capture number and the bounds are parsed but not used.
    return list ? List(path) : Analyze(path);
}

int TCaptureAnalyze::List(const std::string& Path) const {
    TCaptureCsvReader reader;
    std::string error;
    // No selection is passed here, since only the captures' summaries are listed.
    if (reader.Read(Path, nullptr, error) == 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return ANALYZE_EXIT_FILE;
    }
    TellSkipped(Path, reader);
    const auto& captures = reader.Captures();
    for (size_t i = 0; i < captures.size(); i++) {
        std::printf("Captura '%zu' - início '%s' - leituras '%llu' - duração '%lld' ms\n", i + 1,
                    captures[i].Inicio.c_str(), static_cast<unsigned long long>(captures[i].Readings),
                    static_cast<long long>(captures[i].DurationMs));
    }
    if (!captures.empty())
        return ANALYZE_EXIT_OK;
    std::fprintf(stderr, "O arquivo '%s' não tem nenhuma captura.\n", Path.c_str());
    return ANALYZE_EXIT_FILE;
}

int TCaptureAnalyze::Analyze(const std::string& Path) const {
    TCaptureCsvReader reader;
    // The 1-based number becomes 0-based; with no --capture this passes -1.
    TCaptureSelection selection(capture - 1, fromMs, toMs);
    std::string error;
    if (reader.Read(Path, &selection, error) == 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return ANALYZE_EXIT_FILE;
    }
    TellSkipped(Path, reader);
    const size_t count = reader.Captures().size();
    // The count is known only after reading, so an out-of-range number is checked here. For
    // example, capture 5 in a file of 3 captures exits with ANALYZE_EXIT_FILE.
    if (count == 0 || static_cast<uint64_t>(capture) > count) {
        if (count == 0)
            std::fprintf(stderr, "O arquivo '%s' não tem nenhuma captura.\n", Path.c_str());
        else
            std::fprintf(stderr, "O arquivo '%s' tem %zu capturas; não há a captura %lld.\n", Path.c_str(),
                         count, static_cast<long long>(capture));
        return ANALYZE_EXIT_FILE;
    }
    // A capture of 0 means the last one, so with 3 captures number is 3 and the header reads
    // "Captura '3' de '3'".
    const size_t number = capture == 0 ? count : static_cast<size_t>(capture);
    std::printf("Captura '%zu' de '%zu' - início '%s' - %s\n", number, count,
                reader.Captures()[number - 1].Inicio.c_str(), selection.Text().c_str());
    // Flushed so that the stretch line is out before anything later written to stderr.
    std::fflush(stdout);
    if (statsJson.empty())
        return ANALYZE_EXIT_OK;
    const std::string json = selection.Stats().Json() + "\n";
    TZeltoFile out;
    // The && chain stops at the first failing step. The file is closed whatever happened, and only
    // open, write and flush decide the exit code.
    const bool written = out.Open(statsJson.c_str(), "wb") != 0 &&
                         out.Write(json.data(), static_cast<uint32_t>(json.size())) != 0 && out.Flush() != 0;
    out.Close();
    if (written)
        return ANALYZE_EXIT_OK;
    std::fprintf(stderr, "Falha ao gravar as estatísticas no arquivo '%s'.\n", statsJson.c_str());
    return ANALYZE_EXIT_FILE;
}
