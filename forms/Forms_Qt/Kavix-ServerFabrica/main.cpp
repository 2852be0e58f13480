#include "TZeltoLibApp.h"

int main(int argc, char** argv) {
    const TZeltoAppIdentity identity{"Kavix-ServerFabrica", "Kavix - Servidor Produção"};
    return TZeltoAPP_Main(argc, argv, identity);
}
