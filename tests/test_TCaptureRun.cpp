// The capture run on its worker thread, against a device played on a pseudo-terminal and against
// kavix-sensor-sim: the command exchange, the conversions, the exact CSV lines, the status text and
// chart updates, and the records it drops.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaptureCsvLines.h"
#include "FakeSensorDevice.h"
#include "SensorSimProcess.h"
#include "TCaptureListener.h"
#include "TCaptureRun.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"

using namespace std::string_literals;

namespace {

// The exact answer the device must give to a command; AcknowledgementMustBeExact frames it, and
// variants of it, to see how SetCommand compares what comes back.
const std::string kAck = "KAVIX-SDC:OK";

// What the listener heard, kept for the test to look at.
class RecordingListener : public TCaptureListener {
  public:
    // Each CaptureReading call pushes one of these in call order, so readings[i] is the update for
    // the reading labelled i within one capture, which the axis and status checks rely on.
    struct Reading {
        TCaptureReadingUpdate update;
    };

    // Keeps the start callback's arguments so the tests can check that it ran once, and with the
    // LerDigital1 switch and the chart scale the run passed.
    void CaptureStarting(bool LerDigital1, float EscalaGrafico) override {
        std::lock_guard<std::mutex> lock(mutex);
        starts++;
        digitalShown = LerDigital1;
        escala = EscalaGrafico;
    }
    // Every callback takes the same mutex because the run calls them from its worker thread while
    // the test thread waits; notify_all wakes WaitForReadings as each reading arrives.
    void CaptureReading(const TCaptureReadingUpdate& Update) override {
        std::lock_guard<std::mutex> lock(mutex);
        readings.push_back({Update});
        changed.notify_all();
    }
    // A count rather than a flag lets a test see that the worker ended exactly once;
    // SecondCaptureOnADeviceLeftPluggedIn sets it back to 0 before each start.
    void CaptureWorkerEnded() override {
        std::lock_guard<std::mutex> lock(mutex);
        workerEnded++;
        changed.notify_all();
    }
    // Nothing waits on stops, so there is no notify; the tests read it only after Iniciar or Parar
    // has returned.
    void CaptureStopped() override {
        std::lock_guard<std::mutex> lock(mutex);
        stops++;
    }

    // Waits (bounded far beyond need) for Count readings or the worker's end.
    bool WaitForReadings(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also gives up when the worker ends, so a capture that stops short does not
        // keep the test waiting the full 60 s; the return value then says whether Count readings
        // really came.
        changed.wait_for(lock, std::chrono::seconds(60),
                         [&] { return readings.size() >= count || workerEnded != 0; });
        return readings.size() >= count;
    }
    bool WaitForWorkerEnd() {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for with a predicate returns the predicate's last value, so false means 60 s passed
        // without the worker ending.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return workerEnded != 0; });
    }

    // Guards every field below against the worker's callbacks; the fields are public so the tests
    // can read them directly.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Reading> readings;
    int starts = 0;
    int stops = 0;
    int workerEnded = 0;
    bool digitalShown = false;
    float escala = 0;
};

// Takes whatever Load(nullptr) fills in and overrides only the port and the output file, so every
// other field (rates, model, switches) keeps that value unless a test sets it.
TCapturaConfig Settings(const std::string& port, const std::string& out) {
    TCapturaConfig settings;
    settings.Load(nullptr);
    settings.PortaSerial = port;
    settings.ArquivoOutput = out;
    return settings;
}

// The 7 bytes the device should receive: the code, TempoAtualiza low byte then high, LerDigital1,
// TempoAtualizaDigital1 low then high, and LerTensao. For example, TempoAtualiza 1000 (0x3E8) goes
// out as 0xE8 then 0x03.
std::string Command(uint8_t code, const TCapturaConfig& s) {
    return std::string{static_cast<char>(code),
                       static_cast<char>(s.TempoAtualiza & 0xFF),
                       static_cast<char>(s.TempoAtualiza >> 8),
                       static_cast<char>(s.LerDigital1),
                       static_cast<char>(s.TempoAtualizaDigital1 & 0xFF),
                       static_cast<char>(s.TempoAtualizaDigital1 >> 8),
                       static_cast<char>(s.LerTensao)};
}

// Compared with ModelText(0), and part of the expected status heading in
// ExactLinesStatusAndDroppedRecords.
const char* kModel0 = "Kavix-UQD05 - Sensor de Corrente / Máximo 5 Amperes";

}  // namespace

TEST(TCaptureRun, ConversionsOfTheExamples) {
    struct Case {
        float correnteMaxima;
        uint16_t fundo;
        uint16_t amostra;
        int32_t corrente;
    };
    // Rows read as full current, full scale, sample and expected mA: at full scale 4096 the
    // midpoint 2048 gives 1 mA for each model, and sample 0 gives one less than the negative full
    // current.
    const Case currents[] = {
        {5000, 4096, 2048, 1},
        {5000, 4096, 0, -4999},
        {5000, 4096, 4095, 4998},
        {20000, 4096, 2048, 1},
        {20000, 4096, 0, -19999},
        {20000, 4096, 4095, 19991},
        {30000, 4096, 2048, 1},
        {30000, 4096, 0, -29999},
        {30000, 4096, 4095, 29986},
        {5000, 1000, 999, 4991},
        {20000, 3000, 75, -18999},
        {5000, 1, 0, -4999},
        // Single precision, the type the full current is kept in: exact arithmetic would give -2999.
        {5000, 75, 15, -3000},
    };
    for (const Case& c : currents)
        EXPECT_EQ(TCaptureRun::CorrenteMA(c.correnteMaxima, c.fundo, c.amostra), c.corrente)
            << c.correnteMaxima << " " << c.fundo << " " << c.amostra;
    // 999 of full scale 1000 at 5000 gives 4996 mV; the same sample at 4096 appears in the status
    // check below.
    EXPECT_EQ(TCaptureRun::TensaoMV(5000, 1000, 999), 4996u);
    EXPECT_EQ(TCaptureRun::TensaoMV(5000, 4096, 2047), 2499u);
    EXPECT_EQ(TCaptureRun::TensaoMV(0, 4096, 4095), 1u);
    // ModelCorrenteMaxima is a float, compared exactly: model 1 is the 20000 mA row of the table
    // above, and model 7 gets 5000.
    EXPECT_EQ(TCaptureRun::ModelCorrenteMaxima(1), 20000.0f);
    EXPECT_EQ(TCaptureRun::ModelCorrenteMaxima(7), 5000.0f);
    EXPECT_STREQ(TCaptureRun::ModelText(0), kModel0);
}

// The same packets under each voltage and digital switch: the exact lines, the counts of what was
// dropped, the status text and what the chart gets.
TEST(TCaptureRun, ExactLinesStatusAndDroppedRecords) {
    // Three readings are good and give the three CSV lines. The counts checked below, two invalid
    // records and two wrong-sized packets, match the two full-scale samples and the short and long
    // frames. The logged lenRead values 10 and 12 are the two wrong payload sizes, which puts a
    // reading's payload at 11 bytes.
    const std::string packets =
        FakeSensorDevice::Frame(FakeSensorDevice::Reading(4096, 2048, 1000, 1, 0)) +
        FakeSensorDevice::Frame(FakeSensorDevice::Reading(4096, 4096, 10, 0, 0)) +  // current at full scale
        FakeSensorDevice::Frame(FakeSensorDevice::Reading(4096, 10, 4096, 0, 0)) +  // voltage at full scale
        FakeSensorDevice::Frame("0123456789") +                                     // one byte short
        "\x01\xFFnoise" + FakeSensorDevice::Frame(FakeSensorDevice::Reading(4096, 0, 4095, 0, 7)) +
        FakeSensorDevice::Frame(FakeSensorDevice::Reading(4096, 4095, 0, 255, 1) + "x") +  // one byte long
        FakeSensorDevice::Frame(FakeSensorDevice::Reading(1000, 999, 999, 2, 3));  // escaped bytes inside
    struct Case {
        int lerTensao;
        int lerDigital1;
        std::vector<std::string> lines;
        std::string lastStatus;
    };
    // With the voltage switch off the voltage column is written as 0; with the digital switch off
    // the lines match the first case, so LerDigital1 changes only what the chart is given.
    const Case cases[] = {
        {1,
         1,
         {"0;1;1221;1;0", "1;-4999;4999;0;7", "2;4991;4996;2;3"},
         "4996' mVolts - Corrente '4991' mA.\nMEDIA  LEITURA - Tensão '3738' mVolts - Corrente '-2' mA - "
         "Leituras '3'"},
        {0,
         1,
         {"0;1;0;1;0", "1;-4999;0;0;7", "2;4991;0;2;3"},
         "0' mVolts - Corrente '4991' mA.\nMEDIA  LEITURA - Tensão '0' mVolts - Corrente '-2' mA - Leituras "
         "'3'"},
        {1,
         0,
         {"0;1;1221;1;0", "1;-4999;4999;0;7", "2;4991;4996;2;3"},
         "4996' mVolts - Corrente '4991' mA.\nMEDIA  LEITURA - Tensão '3738' mVolts - Corrente '-2' mA - "
         "Leituras '3'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("voltage " + std::to_string(c.lerTensao) + " digital " + std::to_string(c.lerDigital1));
        TestLogCapture log;
        TestTempDir dir;
        FakeSensorDevice device;
        device.AfterStart(packets);
        RecordingListener listener;
        TCapturaConfig settings = Settings(device.pty.Path, dir / "out.csv");
        settings.LerTensao = c.lerTensao;
        settings.LerDigital1 = c.lerDigital1;
        TCaptureRun run(&listener);
        std::string errors;
        ASSERT_EQ(run.Iniciar(settings, errors), TCaptureStart::Started) << errors;
        // Three is the number of good readings in packets; stopping any earlier would cut the
        // expected lines short.
        ASSERT_TRUE(listener.WaitForReadings(3));
        run.Parar();

        // Iniciar sends a stop before its start, and Parar sends another stop; each command
        // carries the settings' values, not zeros.
        EXPECT_EQ(device.Commands(), (std::vector<std::string>{Command(255, settings), Command(0, settings),
                                                               Command(255, settings)}));
        EXPECT_TRUE(device.WaitClosed());
        const std::vector<std::string> lines = CsvLines(dir / "out.csv");
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); i++)
            EXPECT_EQ(CsvValues(lines[i]), c.lines[i]);
        // Searching from index 2 skips the label and finds the semicolon after the date, so this
        // reads the third field, the milliseconds, which is 0 for the first reading.
        EXPECT_EQ(lines[0].substr(lines[0].find(';', 2), 3), ";0;");  // the first line's milliseconds
        EXPECT_EQ(run.RegistrosInvalidos, 2u);
        EXPECT_EQ(run.PacotesTamanhoErrado, 2u);
        EXPECT_TRUE(log.Contains("Falha na leitura dos dados, lenRead=[10]\n"));
        EXPECT_TRUE(log.Contains("Falha na leitura dos dados, lenRead=[12]\n"));

        ASSERT_EQ(listener.readings.size(), 3u);
        const std::string head =
            "CAPTURA INICIADA: '" + device.pty.Path + "' - " + kModel0 + "\nULTIMA LEITURA - Tensão '";
        // The averages truncate toward zero: current (1 − 4999 + 4991) / 3 = −7/3 gives −2, and
        // voltage (1221 + 4999 + 4996) / 3 = 3738.67 gives 3738.
        EXPECT_EQ(run.StatusText(listener.readings[2].update.Status), head + c.lastStatus);
        EXPECT_NE(run.StatusText(listener.readings[0].update.Status).find("Leituras '1'"), std::string::npos);
        const TCaptureReadingUpdate& last = listener.readings[2].update;
        EXPECT_EQ(last.Label, 2u);
        EXPECT_EQ(last.ContLeituras, 3u);
        // The update carries the last packet's raw samples (999 of full scale 1000) rather than
        // the converted 4991 mA shown in its line.
        EXPECT_FLOAT_EQ(last.Corrente, 999.0f);
        EXPECT_EQ(last.LerTensao, c.lerTensao != 0);
        EXPECT_FLOAT_EQ(last.Tensao, c.lerTensao != 0 ? 999.0f : 0.0f);
        EXPECT_EQ(last.LerDigital1, c.lerDigital1 != 0);
        EXPECT_FLOAT_EQ(last.Digital1, c.lerDigital1 != 0 ? 999.0f : 0.0f);  // both inputs high
        EXPECT_EQ(listener.readings[1].update.Digital1, c.lerDigital1 != 0 ? 1.0f : 0.0f);
        EXPECT_EQ(listener.starts, 1);
        EXPECT_EQ(listener.digitalShown, c.lerDigital1 != 0);
        EXPECT_EQ(listener.escala, 1000.0f);
        EXPECT_EQ(listener.stops, 1);
        EXPECT_EQ(listener.workerEnded, 1);
    }
}

// Each failure returns before a worker runs, leaving the port closed and ThreadRunning at 0, yet
// the stop handler still runs once. Missing settings are all reported in one text, the port first.
TEST(TCaptureRun, StartFailuresCollectTheirTextsAndLeaveNothingOpen) {
    TestLogCapture log;
    TestTempDir dir;
    TestPty pty;
    struct Case {
        std::string port;
        std::string out;
        TCaptureStart result;
        std::string errors;
    };
    const Case cases[] = {
        {"", "", TCaptureStart::SettingsMissing,
         "Selecione uma 'Porta Serial'.\nSelecione o 'Arquivo de Saida'.\n"},
        {pty.Path, "", TCaptureStart::SettingsMissing, "Selecione o 'Arquivo de Saida'.\n"},
        {pty.Path, dir / "no/such/folder.csv", TCaptureStart::OpenFailed,
         "Falha ao abrir o arquivo '" + (dir / "no/such/folder.csv") + "'\n"},
        {dir / "no-port", dir / "out.csv", TCaptureStart::OpenFailed,
         "Falha ao abrir porta serial '" + (dir / "no-port") + "'\n"},
    };
    for (const Case& c : cases) {
        RecordingListener listener;
        TCaptureRun run(&listener);
        std::string errors;
        EXPECT_EQ(run.Iniciar(Settings(c.port, c.out), errors), c.result);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(run.zeltoSerial.IsOpen(), 0);
        EXPECT_EQ(run.ThreadSerial.ThreadRunning, 0);
        EXPECT_EQ(listener.stops, 1);  // the stop handler ran
    }
    // Its stop command met a closed port, which is only logged.
    EXPECT_TRUE(log.Contains("Falha no envio dos DadosSetCommand, resultTmp=[0]\n"));

    // The worker cannot start: here because a run of its thread object is still on.
    RecordingListener listener;
    TCaptureRun run(&listener);
    // Loops for as long as ThreadRunning stays nonzero, so the thread object stays taken while
    // Iniciar runs.
    const auto untilStopped = [](void* thread) {
        while (static_cast<TZeltoThread*>(thread)->ThreadRunning != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(run.ThreadSerial.Start(untilStopped, &run.ThreadSerial), 1);
    std::string errors;
    // Here the port and the file could be opened; the failure comes from starting the worker, and
    // Iniciar closes both again, as checked below.
    EXPECT_EQ(run.Iniciar(Settings(pty.Path, dir / "out.csv"), errors), TCaptureStart::OpenFailed);
    EXPECT_EQ(errors, "Falha ao iniciar a leitura da porta serial '" + pty.Path + "'\n");
    EXPECT_EQ(run.zeltoSerial.IsOpen(), 0);
    EXPECT_EQ(run.ArquivoSaida.IsOpen(), 0);
}

// The acknowledgement must be exact; what comes before it within its second is passed over, and a
// wrong answer fails the command once that second is over.
TEST(TCaptureRun, AcknowledgementMustBeExact) {
    struct Case {
        std::string answer;
        int result;
        std::string logged;
    };
    // A case with an empty logged string makes no demand on the log.
    const Case cases[] = {
        {FakeSensorDevice::Frame(kAck), 1, ""},
        {FakeSensorDevice::Frame(kAck + '\0' + "rest"), 1, ""},  // compared up to its first zero
        {FakeSensorDevice::Frame(kAck + "!"), 0,
         "Reposta de OK não recebida, buffResp=[KAVIX-SDC:OK!] lenBuffResp=[13]\n"},
        // A full buffer holds no terminator.
        {FakeSensorDevice::Frame(std::string(40, 'A')), 0,
         "buffResp=[" + std::string(30, 'A') + "] lenBuffResp=[30]\n"},
        {"\x02", 0, "Tamanho do buffer recebido é invalido, lenBuffResp=[0]\n"},
        {"", 0, "Falha na zeltoSerial.Read, ao receber OK do DadosSetCommand\n"},
        // Readings of a device still sending come before the answer: passed over, the first told.
        {FakeSensorDevice::Frame("reading 1") + FakeSensorDevice::Frame("reading 2") +
             FakeSensorDevice::Frame(kAck),
         1, "Reposta de OK não recebida, buffResp=[reading 1] lenBuffResp=[9]\n"},
        {FakeSensorDevice::Frame("reading 1") + FakeSensorDevice::Frame("reading 2"), 0,
         "Pacotes recebidos no lugar do OK: [2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TestLogCapture log;
        TestPty pty;
        RecordingListener listener;
        TCaptureRun run(&listener);
        // Opens the pty directly, without Iniciar, so SetCommand is tested on its own, with no
        // settings loaded.
        ASSERT_EQ(run.zeltoSerial.Open(pty.Path.c_str(), 115200, 0, 1), 1);
        ASSERT_TRUE(pty.Send(c.answer));
        // Returns 1 only when the exact answer was read; every case still sends the full 7-byte
        // stop first.
        EXPECT_EQ(run.SetCommand(255), c.result);
        // A stop command before any start carries zeros after its code.
        EXPECT_EQ(pty.Receive(7), "\xFF\0\0\0\0\0\0"s);
        EXPECT_TRUE(log.Contains(c.logged.c_str())) << log.Text();
    }
}

TEST(TCaptureRun, ThreeModelsAndTheBottomAxisAgainstTheSimulator) {
    struct Case {
        int model;
        const char* at4095;
        const char* at0;
    };
    const Case cases[] = {{0, "4998", "-4999"}, {1, "19991", "-19999"}, {2, "29986", "-29999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model));
        TestTempDir dir;
        // The ramp runs for 4096 readings, one full turn of the 4096 full scale, so both ends of
        // the ramp appear, and LimiteLeituras is set to the same count.
        SensorSimProcess sim({"--fast", "--full-scale", "4096", "--wave", "ramp", "--count", "4096"});
        ASSERT_FALSE(sim.Path.empty());
        RecordingListener listener;
        TCapturaConfig settings = Settings(sim.Path, dir / "out.csv");
        settings.KavixModelo = c.model;
        TCaptureRun run(&listener);
        run.LimiteLeituras = 4096;
        std::string errors;
        ASSERT_EQ(run.Iniciar(settings, errors), TCaptureStart::Started) << errors;
        ASSERT_TRUE(listener.WaitForReadings(4096));
        run.Parar();
        EXPECT_EQ(sim.Wait(), 0);

        // The ramp's sample is the reading's sequence number (from 1) modulo full scale; the voltage
        // sample mirrors it.
        const std::vector<std::string> lines = CsvLines(dir / "out.csv");
        ASSERT_EQ(lines.size(), 4096u);
        EXPECT_EQ(CsvValues(lines[2047]), "2047;1;2499;0;0");
        EXPECT_EQ(CsvValues(lines[4094]), "4094;"s + c.at4095 + ";1;1;1");
        EXPECT_EQ(CsvValues(lines[4095]), "4095;"s + c.at0 + ";4999;0;0");
        EXPECT_NE(
            run.StatusText(listener.readings.back().update.Status).find(TCaptureRun::ModelText(c.model)),
            std::string::npos);

        // With 30 readings shown the axis grows from 0 until 30 readings are in, then moves along.
        const struct {
            size_t reading;
            double min, max;
            bool maxFirst;
        } axes[] = {{0, 0, 1, false},
                    {29, 0, 30, false},
                    {30, 0, 31, false},
                    {31, 1, 31, true},
                    {4095, 4065, 4095, true}};
        for (const auto& axis : axes) {
            const TCaptureReadingUpdate& u = listener.readings[axis.reading].update;
            EXPECT_EQ(u.Label, axis.reading);
            EXPECT_EQ(u.AxisMin, axis.min) << axis.reading;
            EXPECT_EQ(u.AxisMax, axis.max) << axis.reading;
            EXPECT_EQ(u.AxisMaxFirst, axis.maxFirst) << axis.reading;
        }
    }
}

TEST(TCaptureRun, FullDiskIsCountedShownAndTheCaptureGoesOn) {
    TestLogCapture log;
    SensorSimProcess sim({"--fast", "--count", "3000"});
    ASSERT_FALSE(sim.Path.empty());
    RecordingListener listener;
    TCaptureRun run(&listener);
    run.LimiteLeituras = 3000;
    std::string errors;
    // Every write to /dev/full fails as a full disk does, so all 3000 lines are lost and none
    // written, while the capture still delivers all its readings.
    ASSERT_EQ(run.Iniciar(Settings(sim.Path, "/dev/full"), errors), TCaptureStart::Started) << errors;
    ASSERT_TRUE(listener.WaitForReadings(3000));
    run.Parar();
    EXPECT_EQ(run.ArquivoSaida.LinhasPerdidas(), 3000u);
    EXPECT_EQ(run.ArquivoSaida.LinhasGravadas(), 0u);
    EXPECT_NE(run.StatusText(listener.readings.back().update.Status)
                  .find("\nFALHA AO GRAVAR O ARQUIVO - Linhas perdidas '"),
              std::string::npos);
    // The failure text is absent from the first reading's status and present in the last's, so the
    // status shows the loss only once it has happened.
    EXPECT_EQ(run.StatusText(listener.readings.front().update.Status).find("FALHA"), std::string::npos);
    EXPECT_TRUE(log.Contains("Falha ao gravar o arquivo de saida, fileName=[/dev/full]")) << log.Text();
}

// A device that stays plugged in serves one capture after another on the same port, each numbered
// from 0 and appended to the same file.
TEST(TCaptureRun, SecondCaptureOnADeviceLeftPluggedIn) {
    // --keep leaves the simulated device serving after a stop, so the same run and port can start
    // twice.
    SensorSimProcess sim({"--keep", "--fast"});
    ASSERT_FALSE(sim.Path.empty());
    TestTempDir dir;
    RecordingListener listener;
    TCaptureRun run(&listener);
    for (int capture = 1; capture <= 2; capture++) {
        SCOPED_TRACE("capture " + std::to_string(capture));
        const size_t before = listener.readings.size();
        listener.workerEnded = 0;  // the last capture's worker has ended, this one's has not
        std::string errors;
        ASSERT_EQ(run.Iniciar(Settings(sim.Path, dir / "out.csv"), errors), TCaptureStart::Started) << errors;
        ASSERT_TRUE(listener.WaitForReadings(before + 100));
        run.Parar();
        // Reconhecido is checked after each capture, so the second start's command must also be
        // acknowledged.
        EXPECT_EQ(run.Reconhecido, 1);
        EXPECT_EQ(run.zeltoSerial.IsOpen(), 0);
    }
    const std::vector<std::string> lines = CsvLines(dir / "out.csv");
    ASSERT_EQ(lines.size(), listener.readings.size());
    // ContLeituras holds the second capture's readings, so this index is its first line in the
    // shared file, and its label 0 shows the numbering starts again.
    EXPECT_EQ(
        CsvValues(lines.at(listener.readings.size() - static_cast<size_t>(run.ContLeituras))).substr(0, 2),
        "0;");
}
