#include "TModAppConfig.h"
#include "TZeltoLibApp.h"

int main(int argc, char** argv) {
    const TZeltoAppIdentity identity{"Kavix-Captura", "Kavix - Captura", &TModAppConfig::Create};
    return TZeltoAPP_Main(argc, argv, identity);
}
