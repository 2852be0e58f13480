/*
 * Tests for TServerOptions::Parse that build an argv from a list of words, with a program name in
 * front, and parse it. Each check looks at the chosen run mode, the addresses and switches, or,
 * for a usage error, the zero result and a message that names the argument at fault.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TServerOptions.h"

namespace {

struct Parsed {
    int result;
    TServerOptions options;
    std::string error;
};

// Args is taken by value so the char pointers in argv point into strings that live until Parse
// returns. The program name at index 0 makes the listed words start at argv[1], as on a real
// command line.
Parsed ParseLine(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "Kavix-ServerFabrica");
    std::vector<char*> argv;
    for (std::string& arg : Args)
        argv.push_back(arg.data());
    Parsed parsed;
    parsed.result = parsed.options.Parse(static_cast<int>(argv.size()), argv.data(), parsed.error);
    return parsed;
}

}  // namespace

TEST(TServerOptions, ModesAndOverrides) {
    using Mode = TServerOptions::Mode;
    EXPECT_EQ(ParseLine({}).options.RunMode, Mode::Window);
    EXPECT_EQ(ParseLine({"INSTALL"}).options.RunMode, Mode::Window);
    EXPECT_EQ(ParseLine({"--once"}).options.RunMode, Mode::Once);
    // An unknown option before --help fails the whole parse. On the next line, --version placed
    // first still sets the Version mode even though --bogus follows.
    EXPECT_EQ(ParseLine({"--headless", "--bogus", "--help"}).result, 0);
    EXPECT_EQ(ParseLine({"--version", "--bogus"}).options.RunMode, Mode::Version);
    EXPECT_EQ(ParseLine({"--help"}).options.RunMode, Mode::Help);

    // Both the "--tcp value" and "--udp=value" forms are accepted. In "::1:4401" the port is taken
    // after the last colon, giving host "::1" and port 4401.
    const Parsed full = ParseLine({"--headless", "--tcp", "127.0.0.1:4400", "--udp=::1:4401", "--quiet"});
    ASSERT_EQ(full.result, 1) << full.error;
    EXPECT_EQ(full.options.RunMode, Mode::Headless);
    EXPECT_TRUE(full.options.Quiet);
    EXPECT_EQ(full.options.Tcp.Host, "127.0.0.1");
    EXPECT_EQ(full.options.Tcp.Port, 4400);
    EXPECT_EQ(full.options.Udp.Host, "::1");
    EXPECT_EQ(full.options.Udp.Port, 4401);

    // Port 0: the system chooses, and the server says which.
    const Parsed any = ParseLine({"--headless", "--udp", "127.0.0.1:0"});
    ASSERT_EQ(any.result, 1) << any.error;
    EXPECT_EQ(any.options.Udp.Port, 0);

    // The --no- switches may come before --headless. Disabling TCP leaves Tcp.Given false.
    const Parsed off = ParseLine({"--no-udp", "--headless", "--no-tcp"});
    ASSERT_EQ(off.result, 1) << off.error;
    EXPECT_TRUE(off.options.NoUdp);
    EXPECT_TRUE(off.options.NoTcp);
    EXPECT_FALSE(off.options.Tcp.Given);
}

TEST(TServerOptions, UsageErrorsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "opção desconhecida --bogus"},
        {{"--headless", "--tcp"}, "--tcp"},
        {{"--headless", "--tcp", "4358"}, "--tcp"},
        {{"--headless", "--tcp", ":4358"}, "--tcp"},
        {{"--headless", "--tcp", "host:"}, "--tcp"},
        {{"--headless", "--udp", "host:-1"}, "--udp"},
        {{"--headless", "--udp", "host:65536"}, "--udp"},
        {{"--headless", "--udp", "host:+80"}, "--udp"},
        {{"--headless", "--tcp", "a:1", "--no-tcp"}, "--tcp e --no-tcp"},
        {{"--headless", "--quiet=yes"}, "opção desconhecida --quiet=yes"},
        {{"--tcp", "127.0.0.1:1"}, "só valem com --headless"},
        {{"INSTALL", "again"}, "argumento inesperado again"},
    };
    // Every case must return 0 with an error containing the expected text. The cases cover a
    // missing value, host or port, ports outside 0..65535 or carrying a sign, conflicting
    // switches, a value on a plain flag, addresses without --headless, and a second positional
    // word.
    for (const auto& c : cases) {
        const Parsed parsed = ParseLine(c.args);
        EXPECT_EQ(parsed.result, 0) << c.args.back();
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}
