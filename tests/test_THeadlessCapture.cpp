// Kavix-Captura --headless run as a user runs it, against kavix-sensor-sim and against a device
// played on a pseudo-terminal: what it writes, how each kind of end stops the capture, its summary
// and its exit codes.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CaptureCsvLines.h"
#include "FakeSensorDevice.h"
#include "ProgramProcess.h"
#include "SensorSimProcess.h"
#include "TCaptureRun.h"
#include "TZeltoJSON.h"
#include "TZeltoStopwatch.h"
#include "TestZeltoHome.h"

using namespace std::string_literals;

namespace {

constexpr const char* kCaptura = "SOFTWARE\\Zelto\\Kavix\\Captura";
constexpr const char* kLog = "SOFTWARE\\Zelto\\Kavix\\Log";
const std::string kFailedStart = "Falha ao INICIAR CAPTURA, resolva os problemas abaixo para continuar\n\n";

// Kavix-Captura started with Args, its output going to files of Home, which is ZELTO_HOME.
class Captura {
  public:
    Captura(const TestZeltoHome& home, std::vector<std::string> args)
        : out(home / "stdout.txt"),
          err(home / "stderr.txt"),
          process(WithProgram(std::move(args)), out, err) {}

    int Wait() { return process.Wait(); }
    void Signal(int number) const { process.Signal(number); }
    std::string Out() const { return FileContent(out); }
    std::string Err() const { return FileContent(err); }

  private:
    static std::vector<std::string> WithProgram(std::vector<std::string> args) {
        args.insert(args.begin(), ZELTO_TEST_CAPTURA);
        return args;
    }

    std::string out;
    std::string err;
    ProgramProcess process;
};

// Waits until the file holds Count lines, by default bounded far beyond need; it gets them 100 ms
// after they were read at the latest.
bool WaitForLines(const std::string& path, size_t count, int waitMs = 30000) {
    for (int i = 0; i < waitMs / 10 && CsvLines(path).size() < count; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CsvLines(path).size() == count;
}

std::string Readings(uint16_t first, uint16_t count) {
    std::string bytes;
    for (uint16_t i = first; i < first + count; i++)
        bytes += FakeSensorDevice::Frame(FakeSensorDevice::Reading(1000, i, 999 - i, 0, 1));
    return bytes;
}

std::string Summary(uint64_t written, uint64_t invalid, uint64_t wrongLength) {
    return "CAPTURA ENCERRADA - Leituras gravadas '" + std::to_string(written) + "' - Registros inválidos '" +
           std::to_string(invalid) + "' - Pacotes com tamanho errado '" + std::to_string(wrongLength) +
           "' - Bytes lidos '";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void DeleteStored(const char* keyPath, const char* name) {
    TZeltoRegistry_Linux reg;
    TZeltoRegistryKey* key = nullptr;
    ASSERT_EQ(reg.OpenKey(ZREG_HKEY_LOCAL_MACHINE, keyPath, ZREG_KEY_ALL_ACCESS, &key), 0);
    EXPECT_EQ(reg.DeleteValue(key, name), 0);
    reg.CloseKey(key);
}

}  // namespace

TEST(THeadlessCapture, UsageErrors) {
    TestZeltoHome home;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--headless"},
         kFailedStart +
             "Informe a porta serial com --port CAMINHO.\nInforme o arquivo de saída com --out ARQUIVO.\n"},
        {{"--headless", "--port", "/dev/null"},
         kFailedStart + "Informe o arquivo de saída com --out ARQUIVO.\n"},
        {{"--headless", "--out=x.csv"}, kFailedStart + "Informe a porta serial com --port CAMINHO.\n"},
        {{"--headless", "--model", "3"},
         "Kavix-Captura: valor inválido ou ausente em --model (0 a 2)\nuso: "},
        {{"--headless", "--period=29"}, "valor inválido ou ausente em --period (30 a 5000)\n"},
        {{"--headless", "--vmax", "-1"}, "valor inválido ou ausente em --vmax (0 a 5000)\n"},
        {{"--headless", "--digital", "yes"}, "valor inválido ou ausente em --digital (on ou off)\n"},
        {{"--headless", "--readings", "0"}, "valor inválido ou ausente em --readings"},
        {{"--headless", "--seconds", "1x"}, "valor inválido ou ausente em --seconds"},
        {{"--headless", "--port"}, "valor inválido ou ausente em --port\n"},
        {{"--headless", "--quiet=yes"}, "--quiet não leva valor\n"},
        {{"--headless=yes"}, "--headless não leva valor\n"},
        {{"--headless", "--bogus"}, "opção desconhecida --bogus\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Captura captura(home, c.args);
        EXPECT_EQ(captura.Wait(), 2);
        EXPECT_TRUE(Contains(captura.Err(), c.err)) << captura.Err();
    }
    Captura help(home, {"--headless", "--help"});
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_EQ(help.Out().rfind("uso: Kavix-Captura --headless", 0), 0u);
}

TEST(THeadlessCapture, OpenFailures) {
    TestZeltoHome home;
    TestPty pty;
    const std::string noFolder = home / "missing/x.csv";
    const std::string noPort = home / "no-port";
    struct Case {
        std::string port;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {pty.Path, noFolder, kFailedStart + "Falha ao abrir o arquivo '" + noFolder + "'\n"},
        {noPort, home / "x.csv", kFailedStart + "Falha ao abrir porta serial '" + noPort + "'\n"},
    };
    for (const Case& c : cases) {
        Captura captura(home, {"--headless", "--port", c.port, "--out", c.out});
        EXPECT_EQ(captura.Wait(), 3);
        EXPECT_EQ(captura.Err(), c.err);
    }
}

TEST(THeadlessCapture, DeviceThatNeverAcknowledges) {
    TestZeltoHome home;
    FakeSensorDevice device(false);
    Captura captura(home, {"--headless", "--port", device.pty.Path, "--out", home / "x.csv", "--quiet"});
    EXPECT_EQ(captura.Wait(), 4);
    EXPECT_TRUE(device.WaitClosed());
    // Stop, start, and the stop the worker sends when the start was not acknowledged.
    const std::vector<std::string> commands = device.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0], "\xFF\xF4\x01\x01\xC8\x00\x01"s);  // the saved settings' defaults
    EXPECT_EQ(commands[1][0], 0);
    EXPECT_EQ(commands[2][0], '\xFF');
    EXPECT_EQ(captura.Err(),
              "O dispositivo não confirmou o início da captura na porta '" + device.pty.Path + "'.\n");
    EXPECT_TRUE(Contains(captura.Out(), Summary(0, 0, 0)));
}

// Each way a user ends a capture stops it as the stop button does: a stop command, the port
// closed, every line read in the file.
TEST(THeadlessCapture, SignalsAndSecondsStopCleanly) {
    struct Case {
        const char* name;
        int signal;
        std::vector<std::string> extra;
    };
    const Case cases[] = {{"SIGINT", SIGINT, {}},
                          {"SIGTERM", SIGTERM, {}},
                          {"SIGHUP", SIGHUP, {}},
                          {"--seconds", 0, {"--seconds", "2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestZeltoHome home;
        FakeSensorDevice device;
        device.AfterStart(Readings(0, 5));
        const std::string csv = home / "x.csv";
        std::vector<std::string> args{"--headless", "--port", device.pty.Path, "--out", csv};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Captura captura(home, args);
        ASSERT_TRUE(WaitForLines(csv, 5));
        if (c.signal != 0)
            captura.Signal(c.signal);
        EXPECT_EQ(captura.Wait(), 0) << captura.Err();
        EXPECT_TRUE(device.WaitClosed());
        const std::vector<std::string> commands = device.Commands();
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[2][0], '\xFF');
        EXPECT_EQ(CsvLines(csv).size(), 5u);
        EXPECT_EQ(CsvValues(CsvLines(csv)[4]), "4;-4959;4976;0;1");
        EXPECT_TRUE(Contains(captura.Out(), Summary(5, 0, 0))) << captura.Out();
        if (c.signal == 0) {  // ran for two seconds: the status came once a second
            EXPECT_TRUE(Contains(captura.Out(), "CAPTURA INICIADA: '" + device.pty.Path + "' - "))
                << captura.Out();
        }
    }
}

// Every valid record the device sent, through noise and among invalid ones, lands in the file once
// and in order.
TEST(THeadlessCapture, TenThousandReadingsAtFullSpeed) {
    TestZeltoHome home;
    const std::string record = home / "record.txt";
    const std::string csv = home / "x.csv";
    SensorSimProcess sim({"--fast", "--noise", "--invalid-every", "7", "--count", "10000", "--record", record,
                          "--wave", "ramp", "--full-scale", "1000", "--seed", "3"});
    ASSERT_FALSE(sim.Path.empty());
    const int valid = 10000 - 10000 / 7;
    Captura captura(home, {"--headless", "--port", sim.Path, "--out", csv, "--readings",
                           std::to_string(valid), "--quiet"});
    EXPECT_EQ(captura.Wait(), 0) << captura.Err();
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_TRUE(Contains(captura.Out(), Summary(valid, 10000 / 7, 0))) << captura.Out();
    EXPECT_EQ(captura.Out().find("CAPTURA INICIADA"), std::string::npos);  // quiet

    std::vector<std::string> expected;
    std::ifstream in(record);
    uint64_t seq = 0;
    unsigned fundo = 0, corrente = 0, tensao = 0, d1 = 0, d2 = 0;
    while (in >> seq >> fundo >> corrente >> tensao >> d1 >> d2) {
        if (corrente >= fundo || tensao >= fundo)
            continue;
        const int32_t ma =
            TCaptureRun::CorrenteMA(5000, static_cast<uint16_t>(fundo), static_cast<uint16_t>(corrente));
        const uint32_t mv =
            TCaptureRun::TensaoMV(5000, static_cast<uint16_t>(fundo), static_cast<uint16_t>(tensao));
        expected.push_back(std::to_string(expected.size()) + ";" + std::to_string(ma) + ";" +
                           std::to_string(mv) + ";" + std::to_string(d1) + ";" + std::to_string(d2));
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(valid));
    const std::vector<std::string> lines = CsvLines(csv);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); i++)
        ASSERT_EQ(CsvValues(lines[i]), expected[i]) << "line " << i;
}

TEST(THeadlessCapture, PortVanishingEndsTheCaptureAndKeepsTheLines) {
    TestZeltoHome home;
    const std::string csv = home / "x.csv";
    SensorSimProcess sim({"--fast", "--count", "50"});
    ASSERT_FALSE(sim.Path.empty());
    Captura captura(home, {"--headless", "--port", sim.Path, "--out", csv, "--quiet"});
    // The lines are in the file while the capture still runs.
    ASSERT_TRUE(WaitForLines(csv, 50));
    sim.Signal(SIGTERM);  // the device goes away
    EXPECT_EQ(captura.Wait(), 1);
    EXPECT_EQ(CsvLines(csv).size(), 50u);
    EXPECT_TRUE(Contains(captura.Out(), Summary(50, 0, 0))) << captura.Out();
    EXPECT_EQ(captura.Err(), "A porta serial '" + sim.Path + "' foi fechada durante a captura.\n");
}

TEST(THeadlessCapture, SavedSettingsFillWhatIsNotGivenAndStayUnchanged) {
    TestZeltoHome home;
    SensorSimProcess sim({"--fast", "--full-scale", "4096", "--wave", "ramp"});
    ASSERT_FALSE(sim.Path.empty());
    const std::string csv = home / "saved.csv";
    const std::string model1 = "\x01\0\0\0"s;
    TestZeltoHome::Store(kCaptura, "PORTA_SERIAL", ZREG_SZ, sim.Path);
    TestZeltoHome::Store(kCaptura, "ARQUIVO_OUTPUT", ZREG_SZ, csv);
    TestZeltoHome::Store(kCaptura, "KAVIX_MODELO", ZREG_DWORD, model1);
    Captura captura(home, {"--headless", "--model", "2", "--readings", "3", "--quiet"});
    EXPECT_EQ(captura.Wait(), 0) << captura.Err();
    const std::vector<std::string> lines = CsvLines(csv);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(CsvValues(lines[0]), "0;-29985;4998;0;0");  // sample 1 of a 30 A model
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "KAVIX_MODELO"), model1);
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "PORTA_SERIAL"), sim.Path);
}

// What the capture read is in the file a moment later, not at the next second: a capture killed
// outright (or crashed, or cut off from its display) loses nothing it read before.
TEST(THeadlessCapture, KilledCaptureKeepsWhatItRead) {
    TestZeltoHome home;
    FakeSensorDevice device;
    device.AfterStart(Readings(0, 5));
    const std::string csv = home / "x.csv";
    Captura captura(home, {"--headless", "--port", device.pty.Path, "--out", csv, "--quiet"});
    ASSERT_TRUE(WaitForLines(csv, 5));
    ASSERT_TRUE(device.pty.Send(Readings(5, 5)));
    // Far less than the second a once-a-second write-out would take, far more than the 100 ms.
    const bool landed = WaitForLines(csv, 10, 700);
    captura.Signal(SIGKILL);
    EXPECT_EQ(captura.Wait(), -1);
    EXPECT_TRUE(landed);
    EXPECT_EQ(CsvLines(csv).size(), 10u);
}

// A settings store another program holds: start-up waits 2 s at most in all, reads what is stored,
// keeps the defaults it cannot write, and says so on the standard error and in the log.
TEST(THeadlessCapture, BusySettingsStoreIsReadAndTold) {
    TestZeltoHome home;
    {
        Captura first(home, {"--once"});  // the store with every default
        ASSERT_EQ(first.Wait(), 0);
    }
    const std::string port = home / "no-port";
    TestZeltoHome::Store(kCaptura, "PORTA_SERIAL", ZREG_SZ, port);
    TestZeltoHome::Store(kCaptura, "ARQUIVO_OUTPUT", ZREG_SZ, home / "x.csv");
    TestZeltoHome::Store(kLog, "LOG_Enabled", ZREG_DWORD, "\x01\0\0\0"s);
    // Missing values make start-up write their defaults.
    DeleteStored(kLog, "LOG_SerPort");
    DeleteStored(kCaptura, "TENSAO_MAXIMA");
    TZeltoRegistry_Linux other;
    ASSERT_EQ(other.Begin(), 0);
    TZeltoStopwatch clock;
    clock.Start();
    Captura captura(home, {"--headless", "--quiet"});
    const int code = captura.Wait();
    const uint64_t took = clock.GetElapsed();
    other.Rollback();
    // The saved port was read: it is the port that could not be opened.
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(Contains(captura.Err(), "Falha ao abrir porta serial '" + port + "'\n")) << captura.Err();
    // Start-up's 2 s and shutdown's 2 s for the usage report at most, plus the run itself; a wait of
    // its own for each of the two writes made it 10 s and more.
    EXPECT_LT(took, 7500u);
    const std::string notice =
        "O arquivo de configurações '" + home / "registry.db" + "' está bloqueado por outro programa.";
    EXPECT_EQ(captura.Err().rfind("Kavix-Captura: " + notice, 0), 0u) << captura.Err();
    EXPECT_TRUE(Contains(FileContent(home / "Kavix/Log/LNX-X64_Kavix-Captura.log"), notice));
}

// A file that is no settings store is left as it is; the user learns which file, that the defaults
// are in use and how to start afresh.
TEST(THeadlessCapture, DamagedSettingsStoreIsKeptAndTold) {
    const std::string page(4096, 'x');
    for (const std::string& content : {"SQLite format 3\0"s + page, "\x7f\x13\x00garbage"s + page}) {
        TestZeltoHome home;
        const std::string store = home.File("registry.db", content);
        Captura captura(home, {"--once"});
        EXPECT_EQ(captura.Wait(), 0);
        EXPECT_EQ(captura.Err(),
                  "Kavix-Captura: O arquivo de configurações '" + store +
                      "' não é um arquivo de configurações ou está danificado; ele não foi "
                      "alterado. As configurações padrão estão em uso e as alterações não serão "
                      "gravadas. Para começar de novo, mova o arquivo para outro lugar (mv '" +
                      store + "' '" + store + ".danificado') e abra o programa.\n");
        EXPECT_EQ(FileContent(store), content);
    }
}

namespace {

// A capture's figures worked out again from its CSV file: every line's milliseconds, current and
// voltage, integrated by the trapezoidal rule.
struct CsvFigures {
    explicit CsvFigures(const std::string& path) {
        long double previousMs = 0, previousMa = 0, previousMw = 0;
        for (const std::string& line : CsvLines(path)) {
            std::vector<std::string> fields;
            std::stringstream in(line);
            for (std::string field; std::getline(in, field, ';');)
                fields.push_back(field);
            const long double ms = std::stold(fields.at(2));
            const long double ma = std::stold(fields.at(3));
            const long double mw = ma * std::stold(fields.at(4)) / 1000;
            if (readings++ == 0)
                firstMs = ms;
            else {
                chargeMAh += (previousMa + ma) / 2 * (ms - previousMs) / 3600000;
                energyMWh += (previousMw + mw) / 2 * (ms - previousMs) / 3600000;
            }
            durationMs = static_cast<uint64_t>(ms - firstMs);
            previousMs = ms;
            previousMa = ma;
            previousMw = mw;
        }
    }
    size_t readings = 0;
    long double firstMs = 0;
    uint64_t durationMs = 0;
    long double chargeMAh = 0;
    long double energyMWh = 0;
};

// The member's text in the JSON object Text; "(absent)" when there is no such member, "null" for null.
std::string Member(const std::string& text, const char* name) {
    TZeltoJSON json;
    if (json.LoadFromMemory(text.c_str()) == 0 || json.GetValueJSON(0, name) == nullptr)
        return "(absent)";
    const char* value = json.GetValue(name);
    return value != nullptr ? value : "null";
}

std::string Keys(const std::string& json) {
    static const std::regex kKey(R"re("([A-Za-z_]+)":)re");
    std::string keys;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), kKey); it != std::sregex_iterator(); ++it)
        keys += (keys.empty() ? "" : ",") + (*it)[1].str();
    return keys;
}

}  // namespace

// Known waveforms from kavix-sensor-sim, read at its 30 ms pace: the square of -2502 and 2501 mA and
// 3751 and 1249 mV over whole periods, and at full scale 1 a constant -4999 mA without the voltage.
// The summary line stays as scripts know it, the statistics line follows it, and the JSON file holds
// the same figures, the charge and energy agreeing with the CSV file's own integration.
TEST(THeadlessCapture, StatisticsOfKnownWaveforms) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> captura;
        int readings;
        std::string current, voltage, text;
    };
    const Case cases[] = {
        {"square",
         {"--wave", "square"},
         {"--voltage", "on", "--vmax", "5000"},
         64,
         R"({"min":-2502,"max":2501,"mean":-0.500,"std":2501.500})",
         R"({"min":1249,"max":3751,"mean":2500.000,"std":1251.000})",
         "ESTATÍSTICAS - Corrente: mín '-2502' máx '2501' média '-0.500' desvio '2501.500' mA - Tensão: mín "
         "'1249' máx '3751' média '2500.000' desvio '1251.000' mV - Carga '"},
        {"constant",
         {"--full-scale", "1"},
         {"--voltage", "off"},
         32,
         R"({"min":-4999,"max":-4999,"mean":-4999.000,"std":0.000})",
         "null",
         "ESTATÍSTICAS - Corrente: mín '-4999' máx '-4999' média '-4999.000' desvio '0.000' mA - Tensão: não "
         "lida - Carga '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestZeltoHome home;
        const std::string csv = home / "x.csv";
        const std::string json = home / "stats.json";
        SensorSimProcess sim(c.sim);
        ASSERT_FALSE(sim.Path.empty());
        std::vector<std::string> args{"--headless",   "--port",     sim.Path,
                                      "--out",        csv,          "--period",
                                      "30",           "--readings", std::to_string(c.readings),
                                      "--quiet",      "--model",    "0",
                                      "--stats-json", json};
        args.insert(args.end(), c.captura.begin(), c.captura.end());
        Captura captura(home, args);
        ASSERT_EQ(captura.Wait(), 0) << captura.Err();
        const CsvFigures figures(csv);
        ASSERT_EQ(figures.readings, static_cast<size_t>(c.readings));

        const std::string out = captura.Out();
        const size_t firstEnd = out.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << out;
        EXPECT_TRUE(std::regex_match(out.substr(0, firstEnd), std::regex(Summary(c.readings, 0, 0) +
                                                                         R"(\d+' - Falhas de gravação '0')")))
            << out;
        const std::string line = out.substr(firstEnd + 1);
        EXPECT_EQ(line.rfind(c.text, 0), 0u) << line;
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);

        const std::string object = FileContent(json);
        ASSERT_FALSE(object.empty());
        EXPECT_EQ(object.back(), '\n');
        const bool voltage = c.voltage != "null";
        EXPECT_EQ(Keys(object), voltage
                                    ? "readings,duration_ms,current_mA,min,max,mean,std,voltage_mV,min,max,"
                                      "mean,std,charge_mAh,energy_mWh"
                                    : "readings,duration_ms,current_mA,min,max,mean,std,voltage_mV,"
                                      "charge_mAh,energy_mWh");
        EXPECT_EQ(Member(object, "readings"), std::to_string(c.readings));
        EXPECT_EQ(Member(object, "duration_ms"), std::to_string(figures.durationMs));
        EXPECT_EQ(Member(object, "current_mA"), c.current);
        EXPECT_EQ(Member(object, "voltage_mV"), c.voltage);
        EXPECT_NEAR(std::stod(Member(object, "charge_mAh")), static_cast<double>(figures.chargeMAh), 1.5e-6);
        if (voltage) {
            EXPECT_NEAR(std::stod(Member(object, "energy_mWh")), static_cast<double>(figures.energyMWh),
                        1.5e-6);
        } else {
            EXPECT_EQ(Member(object, "energy_mWh"), "null");
            // The constant's charge is known from its duration alone.
            EXPECT_NEAR(std::stod(Member(object, "charge_mAh")), -4999.0 * figures.durationMs / 3600000,
                        1.5e-6);
        }
        EXPECT_GT(figures.durationMs, 15u * c.readings) << "paced readings";
    }
}

// A statistics file that cannot be made stops the start before anything else is opened.
TEST(THeadlessCapture, StatisticsFileThatCannotBeMade) {
    TestZeltoHome home;
    TestPty pty;
    const std::string json = home / "missing/stats.json";
    Captura captura(home, {"--headless", "--port", pty.Path, "--out", home / "x.csv", "--stats-json", json});
    EXPECT_EQ(captura.Wait(), 3);
    EXPECT_EQ(captura.Err(), kFailedStart + "Falha ao abrir o arquivo '" + json + "'\n");
    EXPECT_TRUE(CsvLines(home / "x.csv").empty());
}
