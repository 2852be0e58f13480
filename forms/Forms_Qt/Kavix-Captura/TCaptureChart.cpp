#include "TCaptureChart.h"

#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

enum { kCorrente, kTensao, kDigital1, kDigital2 };

// Readings kept beyond the axis width, so that a frame that moves the axis finds its points.
constexpr int kMarginMin = 16;
// A series holding more points than this for each column of pixels is thinned out before it draws.
constexpr qreal kPointsPerColumn = 2;
constexpr qreal kMinColumns = 100;
// Room above the full scale and below zero, as a share of the full scale: the digital traces (at 1
// and at the full scale less 1) run inside the plot, apart from its frame.
constexpr qreal kInset = 0.04;
// A series of one reading draws it as a dot of this size: a line needs two.
constexpr qreal kDotSize = 7;

}  // namespace

// Made with its chart: a view made without one makes a default chart that setChart would orphan.
TCaptureChart::TCaptureChart(QWidget* Parent) : QChartView(new QChart(), Parent) {
    cGraphic = chart();
    cGraphic->setObjectName(QStringLiteral("cGraphic"));
    cGraphic->setBackgroundBrush(Qt::white);
    cGraphic->setAnimationOptions(QChart::NoAnimation);
    cGraphic->legend()->setAlignment(Qt::AlignBottom);
    cGraphic->setMargins(QMargins(4, 4, 4, 4));

    sCorrente = MakeSeries("Corrente", 0xFFF39C35);
    sTensao = MakeSeries("Tensão", 0xFFE70D0D);
    sDigital1 = MakeSeries("Digital 1", 0xFF0C005C);
    sDigital2 = MakeSeries("Digital 2", 0xFF480CB8);
    series[kCorrente] = sCorrente;
    series[kTensao] = sTensao;
    series[kDigital1] = sDigital1;
    series[kDigital2] = sDigital2;

    axisBottom = new QValueAxis(cGraphic);
    axisLeft = new QValueAxis(cGraphic);
    for (QValueAxis* axis : {axisBottom, axisLeft})
        axis->setVisible(false);
    cGraphic->addAxis(axisBottom, Qt::AlignBottom);
    cGraphic->addAxis(axisLeft, Qt::AlignLeft);
    for (QLineSeries* line : series) {
        line->attachAxis(axisBottom);
        line->attachAxis(axisLeft);
    }
    axisBottom->setRange(0, 0);

    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
}

QLineSeries* TCaptureChart::MakeSeries(const char* Name, QRgb Colour) {
    auto* line = new QLineSeries(cGraphic);
    line->setName(QString::fromUtf8(Name));
    line->setColor(QColor::fromRgba(Colour));
    // OpenGL would be faster but is not there on every display (nor offscreen).
    line->setUseOpenGL(false);
    line->setMarkerSize(kDotSize);
    cGraphic->addSeries(line);
    return line;
}

size_t TCaptureChart::Capacity(int Shown) {
    const int shown = std::max(Shown, 1);
    return static_cast<size_t>(shown) + static_cast<size_t>(std::max(kMarginMin, shown / 8));
}

void TCaptureChart::Start(bool LerDigital1, float EscalaGrafico, int Shown) {
    Clear();
    capacity = Capacity(Shown);
    low = -EscalaGrafico * kInset;
    high = EscalaGrafico * (1 + kInset);
    // The scale is the axis's own: a scale point in a series would be drawn, joined to the first
    // reading by a line from the bottom to the top of the chart.
    axisLeft->setRange(low, high);
    sDigital1->setVisible(LerDigital1);
    sDigital2->setVisible(LerDigital1);
    Publish();
}

void TCaptureChart::Clear() {
    axisBottom->setRange(0, 0);
    for (int i = 0; i < kSeries; i++) {
        points[i].clear();
        series[i]->clear();
    }
}

void TCaptureChart::Add(const TCaptureFeedBatch& Batch) {
    if (Batch.Empty())
        return;
    for (const TCaptureFeedPoint& point : Batch.Points) {
        const qreal x = point.Label;
        Append(kCorrente, x, point.Corrente);
        if (point.LerTensao)
            Append(kTensao, x, point.Tensao);
        if (point.LerDigital1) {
            AppendStep(kDigital1, x, point.Digital1);
            AppendStep(kDigital2, x, point.Digital2);
        }
    }
    Trim();
    // Each change of a series' points or of the axis makes the series lay out all its points again;
    // emptied first, the series lay out nothing when the axis moves, and then their points once.
    for (QLineSeries* line : series)
        line->clear();
    // The range before the points: they are thinned out for it.
    axisBottom->setRange(Batch.AxisMin, Batch.AxisMax);
    Publish();
}

void TCaptureChart::Append(int Series, qreal X, qreal Y) {
    points[Series].append(QPointF(X, Y));
    Fit(Y);
}

// A stair: the line keeps the previous level up to the new reading, then jumps.
void TCaptureChart::AppendStep(int Series, qreal X, qreal Y) {
    QList<QPointF>& line = points[Series];
    if (!line.isEmpty() && line.last().y() != Y)
        line.append(QPointF(X, line.last().y()));
    Append(Series, X, Y);
}

void TCaptureChart::Fit(qreal Y) {
    if (Y >= low && Y <= high)
        return;
    low = std::min(low, Y);
    high = std::max(high, Y);
    axisLeft->setRange(low, high);
}

// Points are dropped in chunks, so that the front of a list moves once every margin's worth of
// readings rather than with each one.
void TCaptureChart::Trim() {
    for (int i = 0; i < kSeries; i++) {
        // A stair holds up to two points per reading.
        const size_t keep = (i >= kDigital1 ? 2 : 1) * capacity;
        QList<QPointF>& line = points[i];
        if (static_cast<size_t>(line.size()) > keep + keep / 4)
            line.remove(0, line.size() - static_cast<qsizetype>(keep));
    }
}

void TCaptureChart::Publish() {
    // The columns of pixels the bottom axis spans; the readings of one column draw as one.
    const qreal columns = std::max<qreal>(cGraphic->plotArea().width(), kMinColumns);
    for (int i = 0; i < kSeries; i++) {
        if (static_cast<qreal>(points[i].size()) <= kPointsPerColumn * columns) {
            series[i]->replace(points[i]);
        } else {
            Thin(points[i], columns, drawn[i]);
            series[i]->replace(drawn[i]);
        }
        const bool dot = points[i].size() == 1;
        if (series[i]->pointsVisible() != dot)
            series[i]->setPointsVisible(dot);
    }
}

// More readings than columns of pixels: each column keeps its lowest and highest point, in their
// order, which draws the column's full height as all its points would, for a fraction of them.
void TCaptureChart::Thin(const QList<QPointF>& All, qreal Columns, QList<QPointF>& Out) const {
    Out.clear();
    const qreal from = axisBottom->min();
    const qreal width = std::max<qreal>(axisBottom->max() - from, 1) / Columns;
    qsizetype start = 0;
    while (start < All.size()) {
        const qreal next = from + (std::floor((All[start].x() - from) / width) + 1) * width;
        qsizetype low = start;
        qsizetype high = start;
        qsizetype end = start + 1;
        for (; end < All.size() && All[end].x() < next; end++) {
            if (All[end].y() < All[low].y())
                low = end;
            if (All[end].y() > All[high].y())
                high = end;
        }
        Out.append(All[std::min(low, high)]);
        if (low != high)
            Out.append(All[std::max(low, high)]);
        start = end;
    }
}

qsizetype TCaptureChart::PointCount(int Series) const {
    return Series >= 0 && Series < kSeries ? series[Series]->count() : 0;
}
