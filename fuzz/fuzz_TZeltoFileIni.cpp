// Arbitrary text into the INI decoder. Whatever it makes of the text is encoded; decoding that
// encoding again must give the very same text when encoded once more (the encoder's output is a
// fixed point), and every variable must be found again by Get.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TZeltoFileIni.h"
#include "TZeltoFileIniGroup.h"
#include "TZeltoMemory.h"

namespace {

std::string Text(const TZeltoMemory& m) {
    return m.FileData != nullptr ? std::string(reinterpret_cast<const char*>(m.FileData), m.LenFileData) : "";
}

std::string EncodedAgain(const std::string& Encoded) {
    TZeltoFileIni ini;
    ini.DataFile.Add(Encoded.data(), static_cast<uint32_t>(Encoded.size()));
    if (ini.Decode() != 1 || ini.Encode() != 1)
        std::abort();
    return Text(ini.DataFile);
}

// Get finds every variable of the tree with its own value.
void CheckEveryVariable(TZeltoFileIni& Ini) {
    for (uint32_t g = 0; g < Ini.RootGroup.ListItems.Count; g++) {
        TZeltoFileIniGroup* group = Ini.RootGroup.Child(g);
        for (uint32_t v = 0; v < group->ListItems.Count; v++) {
            TZeltoFileIniGroup* variable = group->Child(v);
            TZeltoMemory value;
            if (Ini.Get(group->Name.GetText(), variable->Name.GetText(), &value) != 1 ||
                Text(value) != Text(variable->Value))
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size > 64 * 1024)
        return 0;
    TZeltoFileIni ini;
    ini.DataFile.Add(Data, static_cast<uint32_t>(Size));
    if (ini.Decode() != 1)
        return 0;
    CheckEveryVariable(ini);
    if (ini.Encode() != 1)
        std::abort();
    const std::string encoded = Text(ini.DataFile);
    if (!encoded.empty() && EncodedAgain(encoded) != encoded)
        std::abort();
    return 0;
}
