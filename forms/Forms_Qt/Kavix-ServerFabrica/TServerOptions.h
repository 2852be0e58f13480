// The production server's command line. Without options it opens its window; --headless runs the
// servers without one, with the saved "Server" settings and the overrides given here, for this run
// only (nothing is saved). A first argument that is not an option is the install word the usage
// report reads ("INSTALL", "UNINSTALL").
#pragma once

#include <cstdint>
#include <string>

class TServerOptions {
  public:
    enum class Mode { Window, Once, Headless, Help, Version };

    // An address given on the command line as HOST:PORT.
    struct Endpoint {
        bool Given = false;
        std::string Host;
        int32_t Port = 0;
    };

    static const char* Usage();
    // Said when the window program finds no display (also one set but out of reach).
    static const char* NoDisplayText();
    // "Kavix-ServerFabrica 1.0.1".
    static std::string VersionText();

    // 1 when parsed, 0 on a usage error, which Error then describes.
    int Parse(int argc, char** argv, std::string& Error);

    Mode RunMode = Mode::Window;
    bool Quiet = false;
    bool NoTcp = false;
    bool NoUdp = false;
    Endpoint Tcp;
    Endpoint Udp;

  private:
    int ParseOne(int argc, char** argv, int& Index, std::string& Error);
    int Check(std::string& Error) const;
};
