/*
 * Turns the command line into a run mode plus per-run overrides, and holds the usage, version and
 * no-display texts. Parse walks the arguments and returns at once on help or version. Every other
 * dash argument goes to ParseOne, which sets a flag or reads an address through ParseEndpoint.
 * Once all arguments are read, Check rejects combinations that contradict each other or overrides
 * given outside headless mode.
 */
#include "TServerOptions.h"

#include <charconv>
#include <cstring>

#include "ZeltoVersion.h"

namespace {

// HOST:PORT, the port a whole number from 0 to 65535 (0: one the system chooses); the host is
// everything before the last colon.
bool ParseEndpoint(const char* Text, TServerOptions::Endpoint& Out) {
    if (Text == nullptr)
        return false;
    const std::string text = Text;
    // The last colon splits host from port, so "::1:4358" gives host "::1" and port 4358. A colon
    // at the start (empty host) or at the end (empty port) is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    const char* port = text.c_str() + colon + 1;
    const char* end = text.c_str() + text.size();
    int32_t value = 0;
    const auto [stop, error] = std::from_chars(port, end, value);
    // The first-character test refuses a sign, which from_chars would take for "-0". The stop test
    // refuses trailing text such as "80x". Out is written only on success, so a refused value
    // leaves Given false.
    if (*port < '0' || *port > '9' || error != std::errc() || stop != end || value < 0 || value > 65535)
        return false;
    Out.Given = true;
    Out.Host = text.substr(0, colon);
    Out.Port = value;
    return true;
}

}  // namespace

const char* TServerOptions::NoDisplayText() {
    return "Kavix-ServerFabrica: nenhuma tela encontrada para abrir a janela (DISPLAY e WAYLAND_DISPLAY "
           "vazios ou inacessíveis).\n"
           "--headless executa o servidor sem janela (veja --help).\n";
}

const char* TServerOptions::Usage() {
    return "uso: Kavix-ServerFabrica [--help | --version]\n"
           "     Kavix-ServerFabrica --headless [--tcp HOST:PORTA] [--udp HOST:PORTA] [--no-tcp] [--no-udp] "
           "[--quiet]\n"
           "Sem opções abre a janela do servidor de produção (precisa de uma tela).\n"
           "--headless executa o servidor sem janela com as configurações salvas do grupo \"Server\";\n"
           "as opções abaixo valem só para esta execução e não são salvas:\n"
           "  --tcp HOST:PORTA   endereço do servidor TCP dos dispositivos (TCP_BIND_Hostname, "
           "TCP_BIND_Port)\n"
           "  --udp HOST:PORTA   endereço do servidor UDP de descoberta (UDP_BIND_Hostname, UDP_BIND_Port)\n"
           "                     porta 0: uma livre, escolhida pelo sistema (em --tcp, só com --no-udp);\n"
           "                     os endereços abertos saem numa linha ao iniciar\n"
           "  --no-tcp, --no-udp não inicia o servidor TCP ou o UDP\n"
           "  --quiet            sem a linha de estado; erros, os endereços e o resumo final saem sempre\n"
           "Para com SIGTERM ou SIGINT depois de encerrar as sessões e o registro de provisionamento.\n"
           "Saída: 0 parada normal; 1 falha ao iniciar ou parar, ou sessões não registradas; 2 uso "
           "incorreto;\n"
           "       3 um servidor não abriu seu endereço.\n";
}

std::string TServerOptions::VersionText() {
    return std::string("Kavix-ServerFabrica ") + ZELTO_VERSION_TEXT;
}

int TServerOptions::Parse(int argc, char** argv, std::string& Error) {
    bool headless = false;
    bool once = false;
    int words = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Only argv[1] may be a plain word: "INSTALL --headless" parses, while "--headless
        // INSTALL" is an error.
        if (arg[0] != '-') {
            // The install word of the usage report, as the first argument only.
            if (i != 1 || ++words > 1) {
                Error = std::string("argumento inesperado ") + arg;
                return 0;
            }
            continue;
        }
        // Help and version end parsing at once, so later arguments are never looked at and Check
        // does not run.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            RunMode = Mode::Help;
            return 1;
        }
        if (std::strcmp(arg, "--version") == 0) {
            RunMode = Mode::Version;
            return 1;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(arg, "--once") == 0) {
            once = true;
        } else if (ParseOne(argc, argv, i, Error) != 1) {
            return 0;
        }
    }
    // Headless takes precedence when both --headless and --once are given.
    RunMode = headless ? Mode::Headless : once ? Mode::Once : Mode::Window;
    return Check(Error);
}

int TServerOptions::ParseOne(int argc, char** argv, int& Index, std::string& Error) {
    std::string name = argv[Index];
    const size_t equals = name.find('=');
    const char* value = nullptr;
    // "--name=value" splits at the first '=', and the rest of argv[Index] is the value. A flag
    // given a value, such as "--quiet=1", matches nothing below and ends as an unknown option.
    if (equals != std::string::npos) {
        value = argv[Index] + equals + 1;
        name.erase(equals);
    }
    const struct {
        const char* name;
        bool* flag;
    } kFlags[] = {{"--quiet", &Quiet}, {"--no-tcp", &NoTcp}, {"--no-udp", &NoUdp}};
    for (const auto& flag : kFlags) {
        if (name == flag.name && value == nullptr) {
            *flag.flag = true;
            return 1;
        }
    }
    if (name == "--tcp" || name == "--udp") {
        // Without '=', the next argument is the value and Index advances past it, so Parse's loop
        // skips it. "--tcp" as the last argument leaves value null and fails ParseEndpoint.
        if (value == nullptr && Index + 1 < argc)
            value = argv[++Index];
        if (!ParseEndpoint(value, name == "--tcp" ? Tcp : Udp)) {
            Error = "valor inválido ou ausente em " + name + " (HOST:PORTA, porta de 0 a 65535)";
            return 0;
        }
        return 1;
    }
    Error = "opção desconhecida " + std::string(argv[Index]);
    return 0;
}

int TServerOptions::Check(std::string& Error) const {
    if ((Tcp.Given && NoTcp) || (Udp.Given && NoUdp)) {
        // When both pairs conflict, only the TCP pair is named.
        Error = Tcp.Given && NoTcp ? "--tcp e --no-tcp juntos" : "--udp e --no-udp juntos";
        return 0;
    }
    const bool overrides = Quiet || NoTcp || NoUdp || Tcp.Given || Udp.Given;
    // Once mode is refused here as well: every override needs --headless.
    if (overrides && RunMode != Mode::Headless) {
        Error = "--tcp, --udp, --no-tcp, --no-udp e --quiet só valem com --headless";
        return 0;
    }
    return 1;
}
