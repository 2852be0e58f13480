/*
 * Turns the capture tool's arguments into one mode, and supplies the fixed texts printed for help,
 * for the version and when there is no display. Parse first offers the whole line to the headless
 * and analyze modes, which read their own options. Only after that does it check the window
 * program's own few options.
 */
#include "TCapturaCommandLine.h"

#include <cstring>

#include "TCaptureAnalyze.h"
#include "THeadlessOptions.h"
#include "ZeltoVersion.h"

TCapturaMode TCapturaCommandLine::Parse(int argc, char** argv, std::string& Error) {
    // Headless is tested before analyze, so a line naming both options runs headless.
    if (THeadlessOptions::Wanted(argc, argv))
        return TCapturaMode::Headless;
    if (TCaptureAnalyze::Wanted(argc, argv))
        return TCapturaMode::Analyze;
    TCapturaMode mode = TCapturaMode::Window;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Help and version return as soon as they are reached, but an unknown argument earlier on
        // the line is still reported as a usage error.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            return TCapturaMode::Help;
        if (std::strcmp(arg, "--version") == 0)
            return TCapturaMode::Version;
        if (std::strcmp(arg, "--once") == 0) {
            mode = TCapturaMode::Once;
        } else if (i > 1 || arg[0] == '-' || arg[0] == 0) {
            Error = std::string(arg[0] == '-' ? "opção desconhecida " : "argumento inesperado ") + "'" + arg +
                    "'";
            return TCapturaMode::UsageError;
        }
    }
    return mode;
}

const char* TCapturaCommandLine::Usage() {
    return "uso: Kavix-Captura [--once | --headless [OPÇÕES] | --analyze ARQUIVO.csv [OPÇÕES] | --help | "
           "--version]\n"
           "Sem opções abre a janela de captura, que precisa de um display (X11 ou Wayland).\n"
           "  --headless   captura sem janela e sem display; as opções: Kavix-Captura --headless --help\n"
           "  --analyze    estatísticas de uma captura gravada; as opções: Kavix-Captura --analyze --help\n"
           "  --once       inicia e encerra sem janela (verifica a instalação e as configurações)\n"
           "  --version    mostra a versão\n";
}

std::string TCapturaCommandLine::VersionText() {
    return std::string("Kavix-Captura ") + ZELTO_VERSION_TEXT;
}

const char* TCapturaCommandLine::NoDisplayText() {
    return "Kavix-Captura: nenhum display encontrado para abrir a janela (DISPLAY e WAYLAND_DISPLAY "
           "vazios ou inacessíveis).\n"
           "Para capturar sem janela: Kavix-Captura --headless --port PORTA --out ARQUIVO.csv "
           "(veja --headless --help).\n";
}
