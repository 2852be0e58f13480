// The capture window's review mode on real widgets: a saved file opened from the settings page, its
// captures listed, the chart zoomed and panned by wheel, drag and keyboard, markers set by clicks and
// the panel reading the stretch they hold, the exports; and a running capture paused for review while
// it goes on, then resumed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SavedCapture.h"
#include "SensorSimProcess.h"
#include "TCaptureReview.h"
#include "TCaptureReviewChart.h"
#include "TCaptureReviewPage.h"
#include "TFMain.h"
#include "TFZeltoMessageBox_Qt.h"
#include "TModAppConfig.h"
#include "TZeltoClickArea_Qt.h"
#include "TZeltoMessageBox_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TestModalAnswer.h"
#include "TestZeltoHome.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr int32_t kSpike = 19999;

class ReviewWindow : public testing::Test {
  protected:
    void SetUp() override {
        home.UseIdentity();
        ZTCNF = new TModAppConfig;
        window = std::make_unique<TFMain>();
        window->show();
    }
    void TearDown() override {
        window.reset();
        delete ZTCNF;
        ZTCNF = nullptr;
        unsetenv("ZELTO_SERIAL_EXTRA");
    }
    TCaptureReviewChart& Chart() const { return *window->tabAnalise->cAnalise; }
    QString Panel() const { return window->tabAnalise->lEstatisticasAnalise->text(); }
    static void Shot(QWidget& W, const char* Name) {
        if (const char* shots = std::getenv("ZELTO_SCREENSHOTS"))
            W.grab().save(QString::fromUtf8((std::string(shots) + "/" + Name).c_str()));
    }
    void Wheel(double X, int Delta) {
        const QPointF at(X, Chart().height() / 2.0);
        QWheelEvent wheel(at, Chart().mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&Chart(), &wheel);
    }
    void Mouse(QEvent::Type Type, int X, Qt::MouseButton Button, Qt::MouseButtons Held,
               Qt::KeyboardModifiers Keys = Qt::NoModifier) {
        const QPointF at(X, Chart().height() / 2.0);
        QMouseEvent event(Type, at, Chart().mapToGlobal(at), Button, Held, Keys);
        QApplication::sendEvent(&Chart(), &event);
    }
    void Drag(int From, int To, Qt::MouseButton Button, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
        Mouse(QEvent::MouseButtonPress, From, Button, Button, Keys);
        Mouse(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Button, Keys);
        Mouse(QEvent::MouseMove, To, Qt::NoButton, Button, Keys);
        Mouse(QEvent::MouseButtonRelease, To, Button, Qt::NoButton, Keys);
    }

    TestZeltoHome home;
    TZeltoMessageBox_Qt presenter;
    std::unique_ptr<TFMain> window;
};

// The rows of the highest and the lowest orange (current) pixel, as distances from the plot's top
// and bottom: the extremes of the current drawn.
std::pair<int, int> CurrentReach(TCaptureReviewChart& Chart) {
    const QImage picture = Chart.grab().toImage();
    const QRect plot = Chart.PlotArea();
    int top = -1, bottom = -1;
    for (int y = plot.top() + 1; y < plot.bottom(); y++) {
        for (int x = plot.left() + 1; x < plot.right(); x++) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - 0xF3) + std::abs(c.green() - 0x9C) + std::abs(c.blue() - 0x35) < 40) {
                top = top < 0 ? y - plot.top() : top;
                bottom = plot.bottom() - y;
                break;
            }
        }
    }
    return {top, bottom};
}

}  // namespace

// A chart keeps the readings it read while the view stays on them and reads only the blocks a pan
// brings in: every frame, panned a little or far, zoomed, at either end and across damaged lines,
// draws as a chart that read its view afresh does.
TEST(ReviewChart, PannedFramesDrawAsFreshOnes) {
    TestZeltoHome home;
    const SavedCapture capture = SavedCapture::Random(3000, 11);
    std::string text;
    for (size_t i = 0; i < capture.readings.size(); i++) {
        text += SavedCapture::Line(i, capture.readings[i]);
        if (i % 700 == 350)
            text += "damaged;line\n";
    }
    TCaptureReview review;
    std::string error;
    ASSERT_EQ(review.Open(home.File("pan.csv", text), error), 1) << error;
    const auto frame = [](TCaptureReviewChart& Chart) {
        QImage image(Chart.size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        Chart.Render(painter, Chart.rect());
        painter.end();
        return image;
    };
    // Each step: a zoom around the view's start, then a pan by a share of the view's span.
    const struct {
        double zoom;
        double pan;
    } steps[] = {{12, 0},   {1, 0.1},  {1, 0.1}, {1, 0.5},  {1, -0.3}, {1, 3},    {1, -0.05}, {1, 100},
                 {1, -0.2}, {1, -100}, {1, 0.9}, {0.25, 0}, {1, 0.2},  {1, -0.7}, {4, 0.37},  {1, 0.01}};
    TCaptureReviewChart panned;
    panned.resize(400, 240);
    panned.SetReview(&review);
    for (size_t s = 0; s < std::size(steps); s++) {
        panned.ZoomAt(steps[s].zoom, panned.ViewFrom());
        panned.Pan(steps[s].pan * (panned.ViewTo() - panned.ViewFrom()));
        const QImage got = frame(panned);
        EXPECT_TRUE(panned.DrewReadings()) << "step " << s;
        TCaptureReviewChart fresh;
        fresh.resize(panned.size());
        fresh.SetReview(&review);
        for (size_t t = 0; t <= s; t++) {
            fresh.ZoomAt(steps[t].zoom, fresh.ViewFrom());
            fresh.Pan(steps[t].pan * (fresh.ViewTo() - fresh.ViewFrom()));
        }
        ASSERT_EQ(fresh.ViewFrom(), panned.ViewFrom());
        EXPECT_TRUE(frame(fresh) == got) << "step " << s;
    }
}

// The digital inputs are drawn, in the live chart's colours, from the readings in a narrow view and
// from the index's columns in a wide one; a capture whose inputs never left 0 draws none.
TEST(ReviewChart, DigitalInputsAreDrawnWhenTheCaptureHasThem) {
    TestZeltoHome home;
    const auto pixelsOf = [](const QImage& Image, const QRect& Plot, QRgb Colour) {
        int count = 0;
        for (int y = Plot.top() + 1; y < Plot.bottom(); y++) {
            for (int x = Plot.left() + 1; x < Plot.right(); x++)
                count += Image.pixel(x, y) == Colour ? 1 : 0;
        }
        return count;
    };
    for (const size_t count : {size_t{150}, size_t{40000}}) {
        for (const bool digital : {true, false}) {
            SCOPED_TRACE(std::to_string(count) + (digital ? " with" : " without") + " digital inputs");
            SavedCapture capture = SavedCapture::Random(count, 5);
            std::string text;
            for (size_t i = 0; i < capture.readings.size(); i++) {
                SavedReading& r = capture.readings[i];
                // Levels held for stretches of the capture, the two inputs apart most of the time.
                r.digital1 = digital ? static_cast<int>((i * 6 / count) % 2) : 0;
                r.digital2 = digital ? static_cast<int>((i * 4 / count) % 2) : 0;
                text += SavedCapture::Line(i, r);
            }
            TCaptureReview review;
            std::string error;
            ASSERT_EQ(review.Open(home.File("digital.csv", text), error), 1) << error;
            TCaptureReviewChart chart;
            chart.resize(400, 240);
            chart.SetReview(&review);
            QImage image(chart.size(), QImage::Format_ARGB32);
            QPainter painter(&image);
            chart.Render(painter, chart.rect());
            painter.end();
            EXPECT_EQ(chart.DrewReadings(), count < 1000);
            for (const QRgb colour : {0xFF0C005Cu, 0xFF480CB8u})
                EXPECT_EQ(pixelsOf(image, chart.PlotArea(), colour) > 0, digital) << std::hex << colour;
        }
    }
}

TEST_F(ReviewWindow, OpenZoomMarkAndExport) {
    TFMain& w = *window;
    // A short capture, a damaged line, then the capture reviewed: one spike in 20000 readings.
    SavedCapture last = SavedCapture::Random(20000, 4);
    last.readings[12345].corrente = kSpike;
    std::string text;
    for (size_t i = 0; i < last.readings.size(); i++)
        text += SavedCapture::Line(i, last.readings[i]);
    const std::string path = home.File("saved.csv", SavedCapture::Random(100, 3).csv + "0;cut\n" + text);
    ASSERT_EQ(w.OpenReview(QString::fromUtf8(path.c_str())), 1);
    EXPECT_TRUE(w.Reviewing());
    EXPECT_EQ(w.controlMain->currentWidget(), w.tabAnalise);
    EXPECT_TRUE(w.bVoltar->isVisible());
    EXPECT_FALSE(w.bIniciar->isVisible());
    EXPECT_FALSE(w.bParar->isVisible());
    EXPECT_EQ(w.lInfoCaptura->text(),
              QStringLiteral("ANÁLISE - saved.csv - 2 captura(s)\nLinhas ignoradas (não são leituras): 1"));
    ASSERT_EQ(w.tabAnalise->cCapturas->count(), 2);
    EXPECT_EQ(w.tabAnalise->cCapturas->currentIndex(), 1);
    const int64_t end = last.readings.back().ms;
    EXPECT_TRUE(
        Panel().startsWith(QStringLiteral("Captura inteira: Trecho de '0' ms a '%1' ms - Leituras '20000'\n"
                                          "ESTATÍSTICAS - Corrente: mín")
                               .arg(end)))
        << Panel().toStdString();
    QApplication::processEvents();
    Shot(w, "analise-captura.png");

    // The whole capture from its index, from the lowest current at the bottom of the plot to the spike
    // at its top.
    TCaptureReviewChart& chart = Chart();
    EXPECT_EQ(chart.ViewFrom(), 0);
    EXPECT_EQ(chart.ViewTo(), end);
    const auto [top, bottom] = CurrentReach(chart);
    EXPECT_GE(top, 0);
    EXPECT_LE(top, chart.PlotArea().height() / 15);
    EXPECT_GE(bottom, 0);
    EXPECT_LE(bottom, chart.PlotArea().height() / 15);
    EXPECT_FALSE(chart.DrewReadings());

    // The wheel zooms around the pointer: the time under it stays where it is.
    const double x = chart.PlotArea().left() + chart.PlotArea().width() * 0.3;
    const double under = chart.TimeAt(x);
    Wheel(x, 120 * 8);
    EXPECT_NEAR(chart.ViewTo() - chart.ViewFrom(), end / std::pow(1.25, 8), 1);
    EXPECT_NEAR(chart.TimeAt(x), under, 1);
    // A drag to the left moves the view later by what it crossed.
    const double before = chart.ViewFrom();
    const double perPixel = (chart.ViewTo() - chart.ViewFrom()) / chart.PlotArea().width();
    Drag(400, 300, Qt::LeftButton);
    EXPECT_NEAR(chart.ViewFrom(), before + 100 * perPixel, perPixel);
    // The keyboard: + halves the view, the right arrow moves it a tenth, Home fits it all.
    chart.setFocus();
    const double span = chart.ViewTo() - chart.ViewFrom();
    QTest::keyClick(&chart, Qt::Key_Plus);
    EXPECT_NEAR(chart.ViewTo() - chart.ViewFrom(), span / 2, 1e-6);
    const double from = chart.ViewFrom();
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_NEAR(chart.ViewFrom(), from + span / 20, 1e-6);
    QTest::keyClick(&chart, Qt::Key_Minus);
    EXPECT_NEAR(chart.ViewTo() - chart.ViewFrom(), span, 1e-6);
    for (int i = 0; i < 8; i++)
        QTest::keyClick(&chart, Qt::Key_Plus);
    chart.grab();
    EXPECT_TRUE(chart.DrewReadings());
    Shot(w, "analise-zoom.png");
    QTest::keyClick(&chart, Qt::Key_Home);
    EXPECT_EQ(chart.ViewFrom(), 0);
    EXPECT_EQ(chart.ViewTo(), end);

    // Markers by a click and a shift-click; the panel reads the readings between them.
    const int a = chart.PlotArea().left() + 100;
    const int b = chart.PlotArea().left() + 300;
    const double fromMs = chart.TimeAt(a), toMs = chart.TimeAt(b);
    Mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    ASSERT_TRUE(chart.HasSelection());
    int64_t first = -1, lastMs = -1, count = 0;
    for (const SavedReading& r : last.readings) {
        if (r.ms < std::ceil(fromMs) || r.ms > std::floor(toMs))
            continue;
        first = first < 0 ? r.ms : first;
        lastMs = r.ms;
        count++;
    }
    EXPECT_TRUE(Panel().startsWith(QStringLiteral("Marcadores: Trecho de '%1' ms a '%2' ms - Leituras '%3'\n")
                                       .arg(first)
                                       .arg(lastMs)
                                       .arg(count)))
        << Panel().toStdString();
    // A Ctrl-drag marks the stretch it crosses.
    Drag(b, a, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(chart.SelectionFrom(), static_cast<int64_t>(std::ceil(fromMs)));
    EXPECT_EQ(chart.SelectionTo(), static_cast<int64_t>(std::floor(toMs)));
    QApplication::processEvents();
    Shot(w, "analise-marcadores.png");

    // The exports: the chart at its size, the stretch as a capture of its own.
    std::string error;
    ASSERT_EQ(w.tabAnalise->ExportPng(QString::fromUtf8((home / "chart.png").c_str()), error), 1) << error;
    EXPECT_EQ(QImage(QString::fromUtf8((home / "chart.png").c_str())).size(), chart.size());
    ASSERT_EQ(w.tabAnalise->ExportSvg(QString::fromUtf8((home / "chart.svg").c_str()), error), 1) << error;
    const std::string svg = FileContent(home / "chart.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("width=\"" + std::to_string(chart.width())), std::string::npos);
    ASSERT_EQ(w.tabAnalise->ExportCsv(QString::fromUtf8((home / "stretch.csv").c_str()), error), 1) << error;
    const std::string csv = FileContent(home / "stretch.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), count);
    EXPECT_EQ(csv.rfind("0;13/12/2026 10:00:00;0;", 0), 0u) << csv.substr(0, 60);
    EXPECT_EQ(w.tabAnalise->ExportPng(QString::fromUtf8((home / "no/folder/c.png").c_str()), error), 0);

    // The first capture from the list: its own readings, the markers gone.
    w.tabAnalise->cCapturas->setCurrentIndex(0);
    EXPECT_EQ(w.tabAnalise->Review().Index().Readings(), 100u);
    EXPECT_FALSE(chart.HasSelection());
    EXPECT_TRUE(Panel().contains(QStringLiteral("Leituras '100'"))) << Panel().toStdString();

    QTest::mouseClick(w.bVoltar, Qt::LeftButton);
    EXPECT_FALSE(w.Reviewing());
    EXPECT_EQ(w.controlMain->currentWidget(), w.tabConectar);
    EXPECT_TRUE(w.bIniciar->isVisible());
}

TEST_F(ReviewWindow, FileWithoutCapturesIsToldAndTheSettingsStay) {
    QString told;
    TestModalAnswer answer([&told](QWidget*) {
        if (ZTRP.ListMessageBox.Count != 1)
            return;
        auto* box = static_cast<TFZeltoMessageBox_Qt*>(ZTRP.ListMessageBox.GetItem(0));
        told = box->lInfo->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    const std::string path = home.File("other.csv", "time,current\n1,2\n");
    EXPECT_EQ(window->OpenReview(QString::fromUtf8(path.c_str())), 0);
    EXPECT_TRUE(told.contains(QStringLiteral("não tem nenhuma captura"))) << told.toStdString();
    EXPECT_EQ(window->controlMain->currentWidget(), window->tabConectar);
    EXPECT_FALSE(window->Reviewing());
}

// A pause reviews what the capture has written so far while it goes on; the resume shows it live.
TEST_F(ReviewWindow, PauseReviewsTheRunningCaptureWhichGoesOn) {
    SensorSimProcess sim({"--keep", "--wave", "sine"});
    ASSERT_FALSE(sim.Path.empty());
    setenv("ZELTO_SERIAL_EXTRA", sim.Path.c_str(), 1);
    window.reset();
    window = std::make_unique<TFMain>();
    window->show();
    TFMain& w = *window;
    w.edtFileSave->setText(QString::fromUtf8((home / "live.csv").c_str()));
    w.edtPortaSerial->setCurrentIndex(w.edtPortaSerial->findText(QString::fromUtf8(sim.Path.c_str())));
    w.edtTempoAtualiza->setValue(30);
    QTest::mouseClick(w.bIniciar, Qt::LeftButton);
    ASSERT_TRUE(w.bParar->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Run().ArquivoSaida.LinhasGravadas() >= 5; }, kWaitMs));
    QTest::mouseClick(w.bPausar, Qt::LeftButton);
    ASSERT_TRUE(w.Reviewing());
    EXPECT_EQ(w.controlMain->currentWidget(), w.tabAnalise);
    EXPECT_TRUE(w.bParar->isVisible());
    EXPECT_EQ(w.bPausar->findChild<QLabel*>()->text(), QStringLiteral("CONTINUAR"));
    const uint64_t reviewed = w.tabAnalise->Review().Index().Readings();
    EXPECT_GE(reviewed, 5u);
    // The capture goes on behind the review.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.Run().ArquivoSaida.LinhasGravadas() >= reviewed + 5; }, kWaitMs));
    EXPECT_EQ(w.tabAnalise->Review().Index().Readings(), reviewed);
    Shot(w, "analise-pausa.png");
    QTest::mouseClick(w.bPausar, Qt::LeftButton);
    EXPECT_FALSE(w.Reviewing());
    EXPECT_EQ(w.controlMain->currentWidget(), w.tabLeitura);
    EXPECT_EQ(w.bPausar->findChild<QLabel*>()->text(), QStringLiteral("PAUSAR"));
    QTest::mouseClick(w.bParar, Qt::LeftButton);
    EXPECT_EQ(w.controlMain->currentWidget(), w.tabConectar);
    EXPECT_FALSE(w.bPausar->isVisible());
}
