#include <cstdio>

#include "TModAppConfig.h"
#include "TServerOptions.h"
#include "TZeltoDisplay_Qt.h"
#include "TZeltoLibApp.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoDisplay = 1;

}  // namespace

int main(int argc, char** argv) {
    const TZeltoAppIdentity identity{"Kavix-ServerFabrica", "Kavix - Servidor Produção",
                                     &TModAppConfig::Create};
    TServerOptions options;
    std::string error;
    if (options.Parse(argc, argv, error) != 1) {
        std::fprintf(stderr, "%s: %s\n%s", identity.ModuleName, error.c_str(), TServerOptions::Usage());
        return kExitUsage;
    }
    switch (options.RunMode) {
        case TServerOptions::Mode::Help:
            std::fputs(TServerOptions::Usage(), stdout);
            return 0;
        case TServerOptions::Mode::Version:
            std::printf("%s\n", TServerOptions::VersionText().c_str());
            return 0;
        case TServerOptions::Mode::Window:
            if (!TZeltoDisplay_Qt::CheckOrExplain(identity.ModuleName,
                                                  "--headless executa o servidor sem janela."))
                return kExitNoDisplay;
            break;
        default:
            break;
    }
    return TZeltoAPP_Main(argc, argv, identity);
}
