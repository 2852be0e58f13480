#include "THeadlessCapture.h"
#include "THeadlessOptions.h"
#include "TModAppConfig.h"
#include "TZeltoLibApp.h"

int main(int argc, char** argv) {
    const TZeltoAppIdentity identity{"Kavix-Captura", "Kavix - Captura", &TModAppConfig::Create};
    if (THeadlessOptions::Wanted(argc, argv))
        return THeadlessCapture::Main(argc, argv, identity);
    return TZeltoAPP_Main(argc, argv, identity);
}
