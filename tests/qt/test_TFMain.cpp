// The capture window on real widgets: the start button's complaints in the message box, the settings
// saved on every change (and not on loading), a capture against the simulated sensor through the
// buttons, and the chart fed by a worker at full speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "CaptureCsvLines.h"
#include "FakeSensorDevice.h"
#include "SensorSimProcess.h"
#include "TCaptureChart.h"
#include "TFMain.h"
#include "TFZeltoMessageBox_Qt.h"
#include "TModAppConfig.h"
#include "TZeltoClickArea_Qt.h"
#include "TZeltoMessageBox_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TestModalAnswer.h"
#include "TestZeltoHome.h"

using namespace std::string_literals;

namespace {

// The tallest run of Colour's pixels down any column of Picture.
int TallestRun(const QImage& Picture, const QColor& Colour) {
    int tallest = 0;
    for (int x = 0; x < Picture.width(); x++) {
        int run = 0;
        for (int y = 0; y < Picture.height(); y++) {
            const QColor pixel = Picture.pixelColor(x, y);
            const bool line = std::abs(pixel.red() - Colour.red()) +
                                  std::abs(pixel.green() - Colour.green()) +
                                  std::abs(pixel.blue() - Colour.blue()) <
                              48;
            run = line ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
    }
    return tallest;
}

constexpr const char* kCaptura = "SOFTWARE\\Zelto\\Kavix\\Captura";
constexpr int kWaitMs = 20000;

std::string Dword(uint32_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                       static_cast<char>((value >> 16) & 0xFF), static_cast<char>(value >> 24)};
}

class CaptureWindow : public testing::Test {
  protected:
    void SetUp() override {
        home.UseIdentity();
        unsetenv("ZELTO_SERIAL_EXTRA");
    }
    void TearDown() override {
        window.reset();
        delete ZTCNF;
        ZTCNF = nullptr;
        unsetenv("ZELTO_SERIAL_EXTRA");
    }
    // The configuration as start-up makes it, then the window, shown.
    TFMain& Open() {
        ZTCNF = new TModAppConfig;
        window = std::make_unique<TFMain>();
        window->show();
        return *window;
    }
    // An answer for TestModalAnswer: the message box's text into Text, then Enter.
    static std::function<void(QWidget*)> ReadMessageBox(QString& Text) {
        return [&Text](QWidget*) {
            if (ZTRP.ListMessageBox.Count != 1)
                return;
            auto* box = static_cast<TFZeltoMessageBox_Qt*>(ZTRP.ListMessageBox.GetItem(0));
            Text = box->lInfo->text();
            QTest::keyClick(box, Qt::Key_Return);
        };
    }
    // Presses "INICIAR CAPTURA"; the message box's text, answered with Enter ("" when none came).
    QString Start() {
        QString text;
        TestModalAnswer answer(ReadMessageBox(text));
        QTest::mouseClick(window->bIniciar, Qt::LeftButton);
        return text;
    }
    // The settings page, its instruction under Above when given (a capture's summary).
    void ExpectSettingsPage(const std::string& Above = "") const {
        EXPECT_EQ(window->controlMain->currentWidget(), window->tabConectar);
        EXPECT_TRUE(window->bIniciar->isVisible());
        EXPECT_TRUE(window->bIniciar->isEnabled());
        EXPECT_FALSE(window->bParar->isVisible());
        const std::string text =
            Above.empty() ? TFMain::TextoConfigurar : Above + "\n" + TFMain::TextoConfigurar;
        EXPECT_EQ(window->Status(), QString::fromUtf8(text.c_str()));
        EXPECT_EQ(window->Run().zeltoSerial.IsOpen(), 0);
    }
    // What a stopped capture leaves above the instruction: its short summary.
    static std::string AfterStop(const TFMain& w) { return w.Run().ResumoCurto(); }
    // The status panel as shown: every line inside the label, none broken inside a quoted figure or
    // between a label and its figure.
    static void ExpectStatusFits(const TFMain& w) {
        const auto* label = w.lInfoCaptura;
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        EXPECT_LE(lines.size() * metrics.lineSpacing(), label->contentsRect().height())
            << label->text().toStdString();
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
            EXPECT_EQ(line.count(QLatin1Char('\'')) % 2, 0) << line.toStdString();
        }
    }
    // The summary a capture of Written readings leaves on the settings page.
    static std::string Summary(size_t Written) {
        return "CAPTURA ENCERRADA - Leituras gravadas '" + std::to_string(Written) + "' - ";
    }

    TestZeltoHome home;
    TZeltoMessageBox_Qt presenter;
    std::unique_ptr<TFMain> window;
};

}  // namespace

TEST_F(CaptureWindow, StartComplainsOfEveryMissingOrUnopenableSettingInOneBox) {
    TFMain& w = Open();
    const std::string unopenable = home / "no-such-folder/captura.csv";
    const std::string head = TCaptureRun::TextoFalhaIniciar;
    const struct {
        const char* port;
        std::string file;
        std::string lines;
    } cases[] = {
        {"", home / "a.csv", "Selecione uma 'Porta Serial'.\n"},
        {"/dev/ttyKavixAusente", "", "Selecione o 'Arquivo de Saida'.\n"},
        {"", "", "Selecione uma 'Porta Serial'.\nSelecione o 'Arquivo de Saida'.\n"},
        {"/dev/ttyKavixAusente", unopenable, "Falha ao abrir o arquivo '" + unopenable + "'\n"},
        {"/dev/ttyKavixAusente", home / "b.csv", "Falha ao abrir porta serial '/dev/ttyKavixAusente'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        w.edtPortaSerial->clear();
        w.edtPortaSerial->setEditText(QString::fromUtf8(c.port));
        w.edtFileSave->setText(QString::fromUtf8(c.file.c_str()));
        EXPECT_EQ(Start(), QString::fromUtf8((head + c.lines).c_str()));
        ExpectSettingsPage();
    }
}

TEST_F(CaptureWindow, LoadingDoesNotSaveAndEveryControlChangeSavesTheGroup) {
    // Values a control cannot hold: a save would show as their corrected form.
    TestZeltoHome::Store(kCaptura, "KAVIX_MODELO", ZREG_DWORD, Dword(7));
    TestZeltoHome::Store(kCaptura, "TEMPO_ATUALIZA", ZREG_DWORD, Dword(9999));
    TestZeltoHome::Store(kCaptura, "ARQUIVO_OUTPUT", ZREG_SZ, "/tmp/medição.csv");
    TFMain& w = Open();
    EXPECT_EQ(w.eKavixModelo->currentIndex(), 0);
    EXPECT_EQ(w.edtTempoAtualiza->value(), 5000);
    EXPECT_EQ(w.edtFileSave->text(), QString::fromUtf8("/tmp/medição.csv"));
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "KAVIX_MODELO"), Dword(7));
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "TEMPO_ATUALIZA"), Dword(9999));

    const struct {
        const char* key;
        std::function<void()> change;
        std::string stored;
    } cases[] = {
        {"PORTA_SERIAL", [&] { w.edtPortaSerial->setEditText(QStringLiteral("/dev/pts/77")); },
         "/dev/pts/77\0"s},
        {"ARQUIVO_OUTPUT", [&] { w.edtFileSave->setText(QString::fromUtf8("/tmp/saída.csv")); },
         "/tmp/saída.csv\0"s},
        {"KAVIX_MODELO", [&] { w.eKavixModelo->setCurrentIndex(2); }, Dword(2)},
        {"TEMPO_ATUALIZA", [&] { w.edtTempoAtualiza->setValue(750.6); }, Dword(750)},
        {"QTD_LEITURAS", [&] { w.edtQtdLeituras->setValue(120); }, Dword(120)},
        {"LER_DIGITAL1", [&] { w.bLerEntrada1->setChecked(false); }, Dword(0)},
        {"TEMPO_ATUALIZA_DIGITAL1", [&] { w.edtTempoAtualizaDigital1->setValue(300); }, Dword(300)},
        {"LER_TENSAO", [&] { w.bLerTensao->setChecked(false); }, Dword(0)},
        {"TENSAO_MAXIMA", [&] { w.bTensaoMaxima->setValue(3300); }, Dword(3300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.change();
        EXPECT_EQ(TestZeltoHome::Stored(kCaptura, c.key), c.stored);
    }
    // The first change saved the whole group, the corrected values with it.
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "TEMPO_ATUALIZA"), Dword(750));
}

TEST_F(CaptureWindow, SavedPortIsSelectedWhenListedAndTheFirstPortOtherwise) {
    SensorSimProcess first({"--fast"});
    SensorSimProcess second({"--fast"});
    ASSERT_FALSE(first.Path.empty());
    ASSERT_FALSE(second.Path.empty());
    setenv("ZELTO_SERIAL_EXTRA", (first.Path + ":" + second.Path).c_str(), 1);
    TestZeltoHome::Store(kCaptura, "PORTA_SERIAL", ZREG_SZ, second.Path);
    EXPECT_EQ(Open().edtPortaSerial->currentText().toStdString(), second.Path);
    window.reset();
    delete ZTCNF;
    TestZeltoHome::Store(kCaptura, "PORTA_SERIAL", ZREG_SZ, "/dev/ttyKavixAusente");
    TFMain& w = Open();
    ASSERT_GE(w.edtPortaSerial->count(), 2);
    EXPECT_EQ(w.edtPortaSerial->currentIndex(), 0);
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "PORTA_SERIAL"), "/dev/ttyKavixAusente");
}

TEST_F(CaptureWindow, CaptureStartedAndStoppedThroughTheButtons) {
    SensorSimProcess sim({"--fast"});
    ASSERT_FALSE(sim.Path.empty());
    setenv("ZELTO_SERIAL_EXTRA", sim.Path.c_str(), 1);
    TFMain& w = Open();
    const std::string csv = home / "captura ção.csv";
    w.edtFileSave->setText(QString::fromUtf8(csv.c_str()));
    const int listed = w.edtPortaSerial->findText(QString::fromUtf8(sim.Path.c_str()));
    ASSERT_GE(listed, 0);
    w.edtPortaSerial->setCurrentIndex(listed);

    EXPECT_EQ(Start(), QString());
    EXPECT_EQ(w.controlMain->currentWidget(), w.tabLeitura);
    EXPECT_TRUE(w.bParar->isVisible());
    EXPECT_FALSE(w.bIniciar->isVisible());
    // Enough readings for the chart to scroll past what it keeps.
    const QRegularExpression count(QStringLiteral("Leituras '(\\d+)'$"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.match(w.Status()).captured(1).toInt() >= 200; }, kWaitMs))
        << w.Status().toStdString();
    const QString status = w.Status();
    EXPECT_TRUE(
        status.startsWith(QString::fromUtf8(("CAPTURA INICIADA: '" + sim.Path + "' - Kavix-UQD05").c_str())))
        << status.toStdString();
    EXPECT_TRUE(status.contains("\nMEDIA  LEITURA - Tensão '")) << status.toStdString();
    EXPECT_LE(static_cast<size_t>(w.cGraphic->PointCount(0)), TCaptureChart::Capacity(30) * 5 / 4);
    // The statistics below the chart, with their units; the status above keeps its own form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.lEstatisticas->text().isEmpty(); }, kWaitMs));
    // Shown wrapped: put back on one line.
    const std::string stats =
        w.lEstatisticas->text().replace(QStringLiteral(" -\n"), QStringLiteral(" - ")).toStdString();
    const std::regex kStats(R"(^ESTATÍSTICAS - Corrente: mín '-?\d+' máx '-?\d+' média '-?\d+\.\d{3}' )"
                            R"(desvio '\d+\.\d{3}' mA - Tensão: mín .* mV - Carga '-?\d+\.\d{6}' mAh - )"
                            R"(Energia '-?\d+\.\d{6}' mWh - Duração '\d+' ms$)");
    EXPECT_TRUE(std::regex_search(stats, kStats)) << stats;

    QTest::mouseClick(w.bParar, Qt::LeftButton);
    // The summary of the capture stays on the settings page until the next start.
    ExpectSettingsPage(AfterStop(w));
    EXPECT_EQ(w.cGraphic->PointCount(0), 0);
    const std::vector<std::string> lines = CsvLines(csv);
    ASSERT_GE(lines.size(), 200u);
    EXPECT_EQ(lines.size(), static_cast<size_t>(w.Run().ContLeituras));
    EXPECT_EQ(w.Run().Estatisticas.Readings(), lines.size());
    EXPECT_EQ(w.Status().toStdString().rfind(Summary(lines.size()), 0), 0u);
    for (size_t i : {size_t{0}, size_t{1}, size_t{199}, lines.size() - 1})
        EXPECT_EQ(CsvValues(lines[i]).rfind(std::to_string(i) + ";", 0), 0u) << lines[i];
}

// An environment variable set while the object lives, then put back.
class ScopedEnv {
  public:
    ScopedEnv(const char* Name, const std::string& Value) : name(Name) {
        if (const char* old = std::getenv(Name))
            previous = old;
        setenv(Name, Value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    const char* name;
    std::optional<std::string> previous;
};

// With no file chosen, the box offers a new file named by the date and time in the user's documents
// folder under Kavix/ (the home's when there is no documents folder); a capture makes that folder.
TEST_F(CaptureWindow, OutputFileDefaultsToADatedFileInTheDocumentsFolder) {
    const std::filesystem::path user(home / "user");
    std::filesystem::create_directories(user / "Documentos");
    std::filesystem::create_directories(home / "config");
    home.File("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
    ScopedEnv homeEnv("HOME", user.string());
    ScopedEnv configEnv("XDG_CONFIG_HOME", home / "config");
    const QRegularExpression dated(QStringLiteral("/Kavix/captura-\\d{8}-\\d{6}\\.csv$"));
    struct Case {
        bool documents;
        std::filesystem::path folder;
    };
    for (const Case& c : {Case{true, user / "Documentos" / "Kavix"}, Case{false, user / "Kavix"}}) {
        SCOPED_TRACE(c.folder.string());
        if (!c.documents)
            std::filesystem::remove(user / "Documentos");
        TFMain& w = Open();
        const QString shown = w.edtFileSave->text();
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(c.folder.string() + "/"))) << shown.toStdString();
        EXPECT_TRUE(dated.match(shown).hasMatch()) << shown.toStdString();
        window.reset();
        delete ZTCNF;
        ZTCNF = nullptr;
    }
    SensorSimProcess sim({"--fast", "--count", "5"});
    ASSERT_FALSE(sim.Path.empty());
    TFMain& w = Open();
    w.edtPortaSerial->setEditText(QString::fromUtf8(sim.Path.c_str()));
    EXPECT_EQ(Start(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Status().endsWith("Leituras '5'"); }, kWaitMs))
        << w.Status().toStdString();
    QTest::mouseClick(w.bParar, Qt::LeftButton);
    EXPECT_EQ(CsvLines(w.edtFileSave->text().toStdString()).size(), 5u);
    EXPECT_TRUE(std::filesystem::is_directory(user / "Kavix"));
}

// The demo's device stays plugged in: "PARAR CAPTURA", then "INICIAR CAPTURA" starts a second
// capture on the same port, numbered and drawn afresh. With ZELTO_SCREENSHOTS set to a folder, the
// window is saved there as a user sees it: the chart's first second, the second capture, and the
// settings page after its stop.
TEST_F(CaptureWindow, SecondCaptureOnTheDemoDevice) {
    SensorSimProcess sim({"--keep", "--wave", "sine", "--noise"});
    ASSERT_FALSE(sim.Path.empty());
    setenv("ZELTO_SERIAL_EXTRA", sim.Path.c_str(), 1);
    TFMain& w = Open();
    w.edtFileSave->setText(QString::fromUtf8((home / "demo.csv").c_str()));
    w.edtPortaSerial->setCurrentIndex(w.edtPortaSerial->findText(QString::fromUtf8(sim.Path.c_str())));
    const char* shots = std::getenv("ZELTO_SCREENSHOTS");
    // The panel keeps its height whatever it says: the page below never moves.
    const QRect page = w.controlMain->geometry();
    const auto expectSteady = [&] {
        EXPECT_EQ(w.controlMain->geometry(), page);
        ExpectStatusFits(w);
    };
    const QRegularExpression count(QStringLiteral("Leituras '(\\d+)'$"));
    const auto readings = [&] { return count.match(w.Status()).captured(1).toInt(); };
    for (int capture = 1; capture <= 2; capture++) {
        SCOPED_TRACE("capture " + std::to_string(capture));
        ASSERT_EQ(Start(), QString());
        // The default period: two readings in the first second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return readings() >= 2; }, kWaitMs)) << w.Status().toStdString();
        EXPECT_EQ(w.cGraphic->sCorrente->points().first().x(), 0);
        expectSteady();
        if (shots != nullptr) {
            const char* name = capture == 1 ? "/captura-primeiro-segundo.png" : "/captura-segunda.png";
            w.grab().save(QString::fromUtf8((std::string(shots) + name).c_str()));
        }
        QTest::mouseClick(w.bParar, Qt::LeftButton);
        ExpectSettingsPage(AfterStop(w));
        expectSteady();
        if (shots != nullptr && capture == 2)
            w.grab().save(QString::fromUtf8((std::string(shots) + "/captura-parada.png").c_str()));
    }
}

// Lines that could not be written are shown whole, in the status panel's one height.
TEST_F(CaptureWindow, StatusWithAFailureLineIsShownWhole) {
    SensorSimProcess sim({"--fast"});
    ASSERT_FALSE(sim.Path.empty());
    setenv("ZELTO_SERIAL_EXTRA", sim.Path.c_str(), 1);
    TFMain& w = Open();
    w.edtFileSave->setText(QStringLiteral("/dev/full"));
    w.edtPortaSerial->setCurrentIndex(w.edtPortaSerial->findText(QString::fromUtf8(sim.Path.c_str())));
    ASSERT_EQ(Start(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Status().contains("Linhas perdidas"); }, kWaitMs))
        << w.Status().toStdString();
    ExpectStatusFits(w);
    QTest::mouseClick(w.bParar, Qt::LeftButton);
    EXPECT_TRUE(w.Status().contains("Falhas de gravação '")) << w.Status().toStdString();
    ExpectStatusFits(w);
    if (const char* shots = std::getenv("ZELTO_SCREENSHOTS"))
        w.grab().save(QString::fromUtf8((std::string(shots) + "/captura-falha-parada.png").c_str()));
}

// A worker far faster than the screen: every reading arrives, in order, and the chart keeps only the
// newest of them.
TEST_F(CaptureWindow, ChartTakesReadingsInOrderAndKeepsWhatItsAxisShows) {
    TFMain& w = Open();
    constexpr uint32_t kReadings = 100000;
    w.CaptureStarting(true, 1000);
    std::thread worker([&] {
        TCaptureReadingUpdate update;
        update.LerTensao = true;
        update.LerDigital1 = true;
        for (uint32_t i = 0; i < kReadings; i++) {
            update.Label = i;
            update.Corrente = static_cast<float>(i % 1000);
            update.Digital1 = (i / 7) % 2 != 0 ? 999 : 1;
            update.AxisMin = i > 30 ? i - 30 : 0;
            update.AxisMax = i > 30 ? i : i + 1;
            update.ContLeituras = i + 1;
            update.Status.ContLeituras = i + 1;
            w.CaptureReading(update);
        }
        w.CaptureWorkerEnded();
    });
    const auto last = [&] {
        const QList<QPointF> points = w.cGraphic->sCorrente->points();
        return points.isEmpty() ? -1.0 : points.last().x();
    };
    const bool drawn = QTest::qWaitFor([&] { return last() == kReadings - 1; }, kWaitMs);
    worker.join();
    ASSERT_TRUE(drawn);
    const size_t keep = TCaptureChart::Capacity(30);
    for (int series = 0; series < 4; series++)
        EXPECT_LE(static_cast<size_t>(w.cGraphic->PointCount(series)), 2 * keep * 5 / 4) << series;
    // What the axis shows has every reading, in order.
    const QList<QPointF> points = w.cGraphic->sCorrente->points();
    ASSERT_GE(points.size(), 31);
    for (qsizetype i = points.size() - 30; i < points.size(); i++)
        ASSERT_EQ(points[i].x(), points[i - 1].x() + 1) << i;
    EXPECT_EQ(w.cGraphic->axisBottom->max(), kReadings - 1);
    // The status text is made for the newest reading only.
    EXPECT_TRUE(w.Status().endsWith(QStringLiteral("Leituras '%1'").arg(kReadings)))
        << w.Status().toStdString();
}

// The chart's first second: the first readings are joined to each other only, never to a point that
// was not read (a scale point at the left edge would draw a line from the bottom to the top).
TEST_F(CaptureWindow, FirstReadingsAreNotJoinedToAPointNeverRead) {
    TFMain& w = Open();
    w.controlMain->setCurrentWidget(w.tabLeitura);
    w.CaptureStarting(false, 1000);
    TCaptureReadingUpdate update;
    for (uint32_t i = 0; i < 3; i++) {
        update.Label = i;
        update.Corrente = 500;
        update.AxisMax = i + 1;
        update.ContLeituras = update.Status.ContLeituras = i + 1;
        w.CaptureReading(update);
    }
    w.Redraw();
    EXPECT_EQ(w.cGraphic->PointCount(0), 3);
    // Room below 0 and above the full scale: the digital traces (1 and 999) stay off the frame.
    EXPECT_LT(w.cGraphic->axisLeft->min(), 0);
    EXPECT_GT(w.cGraphic->axisLeft->max(), 1000);
    const int tallest = TallestRun(w.cGraphic->grab().toImage(), w.cGraphic->sCorrente->color());
    EXPECT_GT(tallest, 0);
    EXPECT_LT(tallest, w.cGraphic->height() / 10);
}

// The first reading shows at once, before a second one makes a line.
TEST_F(CaptureWindow, FirstReadingIsDrawnAtOnce) {
    TFMain& w = Open();
    w.controlMain->setCurrentWidget(w.tabLeitura);
    w.CaptureStarting(false, 1000);
    TCaptureReadingUpdate update;
    update.Corrente = 500;
    update.AxisMax = 1;
    update.ContLeituras = update.Status.ContLeituras = 1;
    w.CaptureReading(update);
    w.Redraw();
    ASSERT_EQ(w.cGraphic->PointCount(0), 1);
    EXPECT_GT(TallestRun(w.cGraphic->grab().toImage(), w.cGraphic->sCorrente->color()), 0);
}

// Status texts break between their " - " parts, and between words only where a part alone is too
// wide; never inside a word.
TEST(CaptureWindowText, WrapsBetweenPartsThenWords) {
    const QFont font(QStringLiteral("Arial"));
    const QFontMetrics metrics(font);
    const auto width = [&](const char* Text) { return metrics.horizontalAdvance(QString::fromUtf8(Text)); };
    struct Case {
        const char* text;
        int width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"A '1' - B '2'", width("A '1' - B '2'"), "A '1' - B '2'"},
        {"A '1' - B '2' - C '3'", width("A '1' - B '2' -"), "A '1' - B '2' -\nC '3'"},
        {"Sensor de Corrente / Máximo 5 Amperes - '/dev/ttyS0'", width("Sensor de Corrente /"),
         "Sensor de Corrente /\nMáximo 5 Amperes -\n'/dev/ttyS0'"},
        {"'/dev/serial/by-id/usb-0000'", 10, "'/dev/serial/by-id/usb-0000'"},
        {"a - b\nc", 1000, "a - b\nc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFMain::Wrapped(QString::fromUtf8(c.text), font, c.width).toStdString(), c.wrapped)
            << c.text;
}

TEST_F(CaptureWindow, SaveDialogStartsAtTheOutputFileAndItsChoiceIsSaved) {
    TFMain& w = Open();
    const std::string folder = home / "saídas";
    std::filesystem::create_directories(folder);
    w.edtFileSave->setText(QString::fromUtf8((folder + "/antigo.csv").c_str()));
    const std::string chosen = folder + "/novo.csv";
    QString directory;
    QStringList filters;
    QString initialName;
    TestModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        directory = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        // The operator types the new name and presses Enter.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        initialName = name->text();
        name->setText(QStringLiteral("novo.csv"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    QTest::mouseClick(w.Rectangle3, Qt::LeftButton);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(directory.toStdString(), folder);
    EXPECT_EQ(initialName, QStringLiteral("antigo.csv"));
    EXPECT_EQ(filters, QStringList{QString::fromLatin1(TFMain::FiltroArquivo)});
    EXPECT_EQ(w.edtFileSave->text().toStdString(), chosen);
    EXPECT_EQ(TestZeltoHome::Stored(kCaptura, "ARQUIVO_OUTPUT"), chosen + "\0"s);
}

// Nothing lists or watches a folder while no file dialog is open: such a model reads and stats a
// busy folder's files again and again, for as long as the window lives.
TEST_F(CaptureWindow, NoFolderIsWatchedOutsideTheFileDialog) {
    TFMain& w = Open();
    EXPECT_TRUE(w.findChildren<QFileSystemModel*>().isEmpty());
    TestModalAnswer answer([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    QTest::mouseClick(w.Rectangle3, Qt::LeftButton);
    EXPECT_TRUE(answer.Answered());
    EXPECT_TRUE(w.findChildren<QFileSystemModel*>().isEmpty());
}

// The device goes away, or never answers: the window stops the capture itself, with every reading
// in the file, says why and how many were written, and is back on the settings page.
TEST_F(CaptureWindow, CaptureEndingByItselfIsStoppedAndTold) {
    SensorSimProcess sim({"--fast", "--count", "50"});
    ASSERT_FALSE(sim.Path.empty());
    TFMain& w = Open();
    const std::string csv = home / "curta.csv";
    w.edtPortaSerial->setEditText(QString::fromUtf8(sim.Path.c_str()));
    w.edtFileSave->setText(QString::fromUtf8(csv.c_str()));
    EXPECT_EQ(Start(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Status().endsWith("Leituras '50'"); }, kWaitMs))
        << w.Status().toStdString();
    QString told;
    {
        TestModalAnswer answer(ReadMessageBox(told));
        sim.Signal(SIGTERM);  // the device goes away: the worker closes the port on its own
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.Answered(); }, kWaitMs));
    }
    EXPECT_EQ(told.toStdString(), "A porta serial '" + sim.Path + "' foi fechada durante a captura.\n\n" +
                                      "Leituras gravadas no arquivo '" + csv + "': 50.");
    ExpectSettingsPage(AfterStop(w));
    EXPECT_EQ(w.Status().toStdString().rfind(Summary(50), 0), 0u);
    EXPECT_EQ(CsvLines(csv).size(), 50u);

    FakeSensorDevice silent(false);
    w.edtPortaSerial->setEditText(QString::fromUtf8(silent.pty.Path.c_str()));
    {
        TestModalAnswer answer(ReadMessageBox(told));
        EXPECT_EQ(Start(), QString());
        // Until the device answers, the status says that the window waits for it.
        EXPECT_EQ(w.Status().toStdString().rfind("AGUARDANDO O DISPOSITIVO: '" + silent.pty.Path + "'", 0),
                  0u)
            << w.Status().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.Answered(); }, kWaitMs));
    }
    EXPECT_EQ(told.toStdString(), "O dispositivo não confirmou o início da captura na porta '" +
                                      silent.pty.Path + "'.\n\nLeituras gravadas no arquivo '" + csv +
                                      "': 0.");
    ExpectSettingsPage(AfterStop(w));
}

// A settings store that does not work fully is told in the status text, above the instruction.
TEST_F(CaptureWindow, SettingsStoreFaultIsShownInTheStatus) {
    const std::string store = home.File("registry.db", "SQLite format 3\0"s + std::string(4096, 'x'));
    TFMain& w = Open();
    const std::string text = w.Status().toStdString();
    EXPECT_EQ(text.rfind("O arquivo de configurações '" + store + "' não é um arquivo de configurações", 0),
              0u)
        << text;
    EXPECT_NE(text.find("(mv '" + store + "' '" + store + ".danificado')"), std::string::npos) << text;
    EXPECT_TRUE(w.Status().endsWith(QString::fromUtf8(TFMain::TextoConfigurar))) << text;
}
