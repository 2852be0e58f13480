// The capture window under a worker at full speed: the cost of one frame with the chart full (against
// repainting a plain chart that draws every reading shown, measured in the same run; and beside it
// the repaint of the capture chart itself), and the resident memory a long capture adds. And the window at
// rest: the processor time of a capture at the default period.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEventLoop>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchCpuTime.h"
#include "BenchResident.h"
#include "SensorSimProcess.h"
#include "TCaptureChart.h"
#include "TFMain.h"

namespace {

// Readings of one frame at the device's fastest period (1 ms) and 30 frames a second.
constexpr uint32_t kPerFrame = 34;

class TReadings {
  public:
    void Next(TFMain& Window, uint32_t Shown) {
        update.Label = label;
        update.Corrente = static_cast<float>(label % 1000);
        update.LerTensao = true;
        update.Tensao = static_cast<float>((label * 7) % 1000);
        update.LerDigital1 = true;
        update.Digital1 = (label / 50) % 2 != 0 ? 999 : 1;
        update.Digital2 = (label / 80) % 2 != 0 ? 999 : 1;
        update.AxisMin = label > Shown ? label - Shown : 0;
        update.AxisMax = label > Shown ? label : label + 1;
        update.ContLeituras = ++label;
        update.Status.ContLeituras = label;
        Window.CaptureReading(update);
    }

  private:
    TCaptureReadingUpdate update;
    uint32_t label = 0;
};

// A shown window whose chart already holds all it keeps for Shown readings.
void Fill(TFMain& Window, TReadings& Readings, int Shown) {
    Window.edtQtdLeituras->setValue(Shown);
    Window.show();
    // The chart's page, as during a capture: the chart has its real size.
    Window.controlMain->setCurrentWidget(Window.tabLeitura);
    QApplication::processEvents();
    Window.CaptureStarting(true, 1000);
    for (size_t i = 0; i < TCaptureChart::Capacity(Shown) * 2; i++) {
        Readings.Next(Window, static_cast<uint32_t>(Shown));
        if (i % kPerFrame == 0)
            Window.Redraw();
    }
    Window.Redraw();
    QApplication::processEvents();
}

void BM_CaptureWindow_Frame(benchmark::State& state) {
    TFMain window;
    TReadings readings;
    const int shown = static_cast<int>(state.range(0));
    Fill(window, readings, shown);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kPerFrame; i++)
            readings.Next(window, static_cast<uint32_t>(shown));
        window.Redraw();
        benchmark::DoNotOptimize(window.cGraphic->grab());
    }
    window.CaptureStopped();
}
BENCHMARK(BM_CaptureWindow_Frame)->Arg(30)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The chart repainted without new readings: what the frame costs beyond drawing.
void BM_CaptureWindow_Repaint(benchmark::State& state) {
    TFMain window;
    TReadings readings;
    Fill(window, readings, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(window.cGraphic->grab());
    window.CaptureStopped();
}
BENCHMARK(BM_CaptureWindow_Repaint)->Arg(30)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The reference: a plain Qt Charts view of the chart's size, its four line series holding every one
// of Shown readings, repainted. It is what the capture chart cost to repaint while it drew every
// reading it showed.
void BM_CaptureWindow_RepaintReference(benchmark::State& state) {
    TFMain window;
    TReadings readings;
    const int shown = static_cast<int>(state.range(0));
    Fill(window, readings, shown);
    QChartView plain;
    plain.setRenderHint(QPainter::Antialiasing, false);
    plain.chart()->setAnimationOptions(QChart::NoAnimation);
    plain.chart()->legend()->setAlignment(Qt::AlignBottom);
    QList<QPointF> points[4];
    for (int x = 0; x < shown; x++) {
        points[0].append(QPointF(x, x % 1000));
        points[1].append(QPointF(x, (x * 7) % 1000));
        for (int digital = 0; digital < 2; digital++) {
            const qreal y = (x / (digital == 0 ? 50 : 80)) % 2 != 0 ? 999 : 1;
            if (!points[2 + digital].isEmpty() && points[2 + digital].last().y() != y)
                points[2 + digital].append(QPointF(x, points[2 + digital].last().y()));
            points[2 + digital].append(QPointF(x, y));
        }
    }
    for (const QList<QPointF>& line : points) {
        auto* series = new QLineSeries(plain.chart());
        series->replace(line);
        plain.chart()->addSeries(series);
    }
    plain.chart()->createDefaultAxes();
    for (QAbstractAxis* axis : plain.chart()->axes())
        axis->setVisible(false);
    plain.resize(window.cGraphic->size());
    plain.show();
    QApplication::processEvents();
    for (auto _ : state)
        benchmark::DoNotOptimize(plain.grab());
    window.CaptureStopped();
}
BENCHMARK(BM_CaptureWindow_RepaintReference)->Arg(30)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

double ResidentMB() {
    return ProcStatusMb("VmRSS:");
}

// A worker pushes Count readings as fast as it can while the window thread draws.
void Push(TFMain& Window, TReadings& Readings, uint32_t Count, int Shown) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (uint32_t i = 0; i < Count; i++)
            Readings.Next(Window, static_cast<uint32_t>(Shown));
        done = true;
    });
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    QApplication::processEvents();
    Window.Redraw();
}

// Resident memory after 1,000,000 readings against after 10,000 (goal: under 20 MB more).
void BM_CaptureWindow_MemoryGrowth(benchmark::State& state) {
    const int shown = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TFMain window;
        TReadings readings;
        window.edtQtdLeituras->setValue(shown);
        window.show();
        window.CaptureStarting(true, 1000);
        Push(window, readings, 10000, shown);
        const double after10k = ResidentMB();
        Push(window, readings, 990000, shown);
        const double after1M = ResidentMB();
        state.counters["rss_10k_MB"] = after10k;
        state.counters["rss_1M_MB"] = after1M;
        state.counters["growth_MB"] = after1M - after10k;
        window.CaptureStopped();
    }
}
BENCHMARK(BM_CaptureWindow_MemoryGrowth)->Arg(30)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window capturing from the simulated sensor at the default period of 500 ms, two readings a
// second: the processor time of the whole process over the wall time (goal: under 0.3 % of a core).
void BM_CaptureWindow_IdleCpuAtDefaultPeriod(benchmark::State& state) {
    constexpr int kSeconds = 10;
    char folder[] = "/tmp/zelto-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        SensorSimProcess sim({});
        TFMain window;
        window.show();
        window.edtPortaSerial->setCurrentText(QString::fromStdString(sim.Path));
        window.edtFileSave->setText(QString::fromStdString(std::string(folder) + "/idle.csv"));
        window.bIniciarClick();
        if (window.Run().zeltoSerial.IsOpen() == 0) {
            state.SkipWithError("the capture did not start");
            break;
        }
        // The start-up of the capture is not what is measured.
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        const double cpuBefore = CpuSeconds(RUSAGE_SELF);
        const auto started = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += CpuSeconds(RUSAGE_SELF) - cpuBefore;
        window.bPararClick();
    }
    std::filesystem::remove_all(folder);
    state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
    // Above 1: better than the goal.
    state.counters["x_goal"] = cpu > 0 ? 0.003 / (cpu / wall) : 1e9;
}
BENCHMARK(BM_CaptureWindow_IdleCpuAtDefaultPeriod)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
