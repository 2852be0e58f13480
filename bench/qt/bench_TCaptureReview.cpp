// A saved capture in the window's review mode: opening a file of ten million readings (the index
// built and the first frame drawn; goal: a few seconds, resident memory under 200 MB), and one frame
// of a view of the same width at ten million readings against ten thousand (goal: within 1.5 times).
// The argument is the readings the view spans; 0 fits the whole capture. Both sides draw the same
// picture: a view of part of the long capture against the short one's whole at the same readings a
// column, and the whole long capture against a short one whose signal is the long one's squeezed
// into its length (each column spanning both levels, as many spikes across the plot).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "BenchResident.h"
#include "BenchSavedCapture.h"
#include "TCaptureReviewChart.h"
#include "TCaptureReviewPage.h"

namespace {

constexpr int64_t kBigFile = 10000000;
constexpr int64_t kSmallFile = 10000;
constexpr int kWidth = 680;
constexpr int kHeight = 400;

void BM_CaptureReview_Open10M(benchmark::State& state) {
    const std::string& path = BenchSavedCapture(kBigFile);
    const double before = ProcStatusMb("VmRSS:");
    double after = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        TCaptureReviewPage page;
        page.resize(kWidth, kHeight);
        std::string error;
        if (page.Open(QString::fromStdString(path), error) == 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        QImage frame(page.size(), QImage::Format_ARGB32);
        page.render(&frame);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        after = ProcStatusMb("VmRSS:");
        state.counters["index_mb"] = static_cast<double>(page.Review().Index().MemoryBytes()) / 1e6;
    }
    state.counters["rss_mb"] = after;
    state.counters["rss_added_mb"] = after - before;
    state.counters["peak_rss_mb"] = ProcStatusMb("VmHWM:");
}
BENCHMARK(BM_CaptureReview_Open10M)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A chart on the saved capture at Path, kept across the benchmarks.
TCaptureReviewChart& Chart(const std::string& Path) {
    static std::map<std::string,
                    std::pair<std::unique_ptr<TCaptureReview>, std::unique_ptr<TCaptureReviewChart>>>
        made;
    auto& entry = made[Path];
    if (!entry.first) {
        entry.first = std::make_unique<TCaptureReview>();
        std::string error;
        entry.first->Open(Path, error);
        entry.second = std::make_unique<TCaptureReviewChart>();
        entry.second->resize(kWidth, kHeight);
        entry.second->SetReview(entry.first.get());
    }
    return *entry.second;
}

// Frames of a view spanning State.range(0) readings (2 ms apart), panned a tenth of it each frame.
void Frames(benchmark::State& State, const std::string& Path) {
    TCaptureReviewChart& chart = Chart(Path);
    chart.Fit();
    const double whole = chart.ViewTo();
    const double span = State.range(0) == 0 ? whole : 2.0 * static_cast<double>(State.range(0));
    chart.ZoomAt(whole / span, 0);
    QImage frame(chart.size(), QImage::Format_ARGB32);
    for (auto _ : State) {
        QPainter painter(&frame);
        chart.Render(painter, chart.rect());
        painter.end();
        chart.Pan(chart.ViewTo() >= whole ? -chart.ViewFrom() : span / 10);
    }
    State.counters["drew_readings"] = chart.DrewReadings() ? 1 : 0;
}

void BM_CaptureReview_Frame10M(benchmark::State& state) {
    Frames(state, BenchSavedCapture(kBigFile));
}
BENCHMARK(BM_CaptureReview_Frame10M)->Arg(0)->Arg(10000)->Arg(1000);

void BM_CaptureReview_Frame10KReference(benchmark::State& state) {
    if (state.range(0) != 0) {
        Frames(state, BenchSavedCapture(kSmallFile));
        return;
    }
    // The long capture's levels and spikes, as many to a column.
    constexpr int64_t squeeze = kBigFile / kSmallFile;
    Frames(state, BenchSavedCapture(kSmallFile, std::max<int64_t>(kBenchLevel / squeeze, 1),
                                    static_cast<uint32_t>(kBenchSpikeEvery / squeeze)));
}
BENCHMARK(BM_CaptureReview_Frame10KReference)->Arg(0)->Arg(10000)->Arg(1000);

}  // namespace
