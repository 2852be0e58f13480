// Arbitrary command lines into the capture tool's headless options: the input split at zero bytes
// is argv after the program name. A line that parses must give settings inside what the window's
// controls accept; one that does not must say why.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TCapturaConfig.h"
#include "THeadlessOptions.h"

namespace {

constexpr size_t kMaxArgs = 64;

bool InsideTheControls(const TCapturaConfig& Settings) {
    return TCapturaConfig::RangeModelo.Contains(Settings.KavixModelo) &&
           TCapturaConfig::RangeTempo.Contains(Settings.TempoAtualiza) &&
           TCapturaConfig::RangeTempo.Contains(Settings.TempoAtualizaDigital1) &&
           TCapturaConfig::RangeTensaoMaxima.Contains(Settings.TensaoMaxima) &&
           (Settings.LerDigital1 == 0 || Settings.LerDigital1 == 1) &&
           (Settings.LerTensao == 0 || Settings.LerTensao == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    std::vector<std::string> words{"Kavix-Captura"};
    std::string word;
    for (size_t i = 0; i < Size; i++) {
        if (Data[i] != 0) {
            word += static_cast<char>(Data[i]);
            continue;
        }
        words.push_back(word);
        word.clear();
    }
    words.push_back(word);
    if (words.size() > kMaxArgs)
        return 0;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    THeadlessOptions::Wanted(argc, argv.data());
    THeadlessOptions options;
    std::string error;
    const int parsed = options.Parse(argc, argv.data(), error);
    if (parsed == -1 && error.empty())
        std::abort();
    if (parsed != 1)
        return 0;
    // Start from the settings a first run has, as the program does.
    TCapturaConfig settings;
    settings.Load(nullptr);
    options.ApplyTo(settings);
    if (!InsideTheControls(settings))
        std::abort();
    if (options.Readings() > INT32_MAX || options.Seconds() > INT32_MAX)
        std::abort();
    return 0;
}
