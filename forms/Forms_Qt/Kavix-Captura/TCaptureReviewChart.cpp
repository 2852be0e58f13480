/*
 * A widget that draws the capture shown by a TCaptureReview over a time window [viewFrom, viewTo]
 * in ms, zoomed and panned with the wheel, the keys and drags, and holding two markers, A and B,
 * that bound a selection. Every paint, PNG and SVG goes through Render. It calls Collect, which
 * fills a Trace either with per-column extremes from the index or with single readings read again
 * from the file, then draws the axes, the channels back to front and the markers. Readings are
 * kept in points across paints, with pointsFirst and pointsLast, so a pan reads only the blocks
 * that came in. View changes pass through Clamp before update; marker changes emit
 * selectionChanged.
 */
#include "TCaptureReviewChart.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgGenerator>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// The live chart's colours, by channel.
const QColor kColours[] = {QColor::fromRgba(0xFFF39C35), QColor::fromRgba(0xFFE70D0D),
                           QColor::fromRgba(0xFF0C005C), QColor::fromRgba(0xFF480CB8)};
// kColours is indexed by Channel, in the order current, voltage, Digital 1, Digital 2, the same
// numbering that Levels and LevelOf switch on.
const QColor kCorrente = kColours[0];
const QColor kTensao = kColours[1];
const QColor kEixo = QColor(0x60, 0x60, 0x60);
const QColor kGrade = QColor(0xE8, 0xE8, 0xE8);
const QColor kMarcador = QColor::fromRgba(0xFF1F0157);
// Alpha 0x22 keeps the selection's fill faint, so the traces stay visible through it.
const QColor kTrecho = QColor(0x1F, 0x01, 0x57, 0x22);
// The margins leave room outside the plot for the value labels at the sides and the time labels
// below; PlotArea takes them off the widget's rectangle.
constexpr int kMarginLeft = 62;
constexpr int kMarginRight = 62;
constexpr int kMarginTop = 22;
constexpr int kMarginBottom = 26;
// The narrowest view: a few readings of the fastest period.
constexpr double kMinSpanMs = 4;
// Each wheel notch multiplies or divides the span by 1.25.
constexpr double kWheelStep = 1.25;
constexpr double kKeyZoom = 2;
constexpr double kKeyPan = 0.1;
// A press that moves less than 4 pixels sideways before release counts as a click, not a drag.
constexpr int kDragPixels = 4;
constexpr int kTicks = 6;

// A step of 1, 2 or 5 times a power of ten that cuts Span into about Count parts.
double NiceStep(double Span, int Count) {
    // Example: Span 1000 and Count 6 give raw 166.7 and power 100; 166.7 is above 100 but not
    // above 200, so the step is 200. The 1e-9 floor keeps log10 finite when the span is 0.
    const double raw = std::max(Span / Count, 1e-9);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * power)
            return m * power;
    }
    // A raw value above 5 × power, for example 700, rounds up to 10 × power, here 1000.
    return 10 * power;
}

QString TimeText(double Ms, double Step) {
    if (Step < 1000)
        return QString::number(Ms, 'f', 0) + QStringLiteral(" ms");
    // Steps from 1000 ms up are 1, 2 or 5 × 10^n with n ≥ 3, so floor(log10) is at least 3 and the
    // clamp gives 0 decimals: 2000 ms is labelled "2 s".
    const int decimals = std::clamp(3 - static_cast<int>(std::floor(std::log10(Step))), 0, 3);
    return QString::number(Ms / 1000, 'f', decimals) + QStringLiteral(" s");
}

// A channel's lowest and highest level in E (channels as TCaptureReviewChart numbers them).
std::pair<double, double> Levels(const TCaptureExtremes& E, int Channel) {
    switch (Channel) {
        case 0:
            return {static_cast<double>(E.MinCorrente), static_cast<double>(E.MaxCorrente)};
        case 1:
            return {static_cast<double>(E.MinTensao), static_cast<double>(E.MaxTensao)};
        case 2:
            return {static_cast<double>(E.MinDigital1), static_cast<double>(E.MaxDigital1)};
        default:
            return {static_cast<double>(E.MinDigital2), static_cast<double>(E.MaxDigital2)};
    }
}

// Channel must be 0 to 3, since it indexes the four-element array directly.
double LevelOf(const TCaptureReviewPoint& P, int Channel) {
    const double levels[] = {static_cast<double>(P.Corrente), static_cast<double>(P.Tensao),
                             static_cast<double>(P.Digital1), static_cast<double>(P.Digital2)};
    return levels[Channel];
}

// Maps a value range onto the plot's height, with a little room above and below.
struct Scale {
    Scale(double Low, double High, const QRect& Plot) : plot(Plot) {
        // A flat channel, for example all readings at 500, gets 499 to 501. It is then drawn
        // mid-plot, and Y never divides by zero.
        if (High <= Low) {
            Low -= 1;
            High += 1;
        }
        // 5% room on each side: 0 to 1000 becomes -50 to 1050.
        const double room = (High - Low) * 0.05;
        low = Low - room;
        high = High + room;
    }
    // Screen y grows downward, so low maps to plot.bottom() and high to the top.
    double Y(double Value) const { return plot.bottom() - (Value - low) / (high - low) * plot.height(); }
    QRect plot;
    double low;
    double high;
};

}  // namespace

TCaptureReviewChart::TCaptureReviewChart(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("cAnalise"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // Render fills the whole area white before drawing, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(300, 200);
}

// The held points belong to the previous index's block numbers, so they are dropped along with the
// markers before the view is fitted to the new capture.
void TCaptureReviewChart::SetReview(const TCaptureReview* Review) {
    review = Review;
    pointsValid = false;
    points.clear();
    marker[0] = marker[1] = -1;
    Fit();
    emit selectionChanged();
}

double TCaptureReviewChart::Duration() const {
    return review != nullptr ? static_cast<double>(review->Index().DurationMs()) : 0;
}

void TCaptureReviewChart::Fit() {
    viewFrom = 0;
    // kMinSpanMs keeps the span above 0 even when the capture is empty or shorter than 4 ms.
    viewTo = std::max(Duration(), kMinSpanMs);
    update();
}

// The view stays inside the capture and never narrower than kMinSpanMs.
void TCaptureReviewChart::Clamp() {
    const double duration = std::max(Duration(), kMinSpanMs);
    // Example: duration 10000 and a view of 9000 to 12000 (span 3000) becomes 7000 to 10000. A
    // span wider than the capture is cut to the capture.
    double span = std::clamp(viewTo - viewFrom, kMinSpanMs, duration);
    viewFrom = std::clamp(viewFrom, 0.0, duration - span);
    viewTo = viewFrom + span;
}

void TCaptureReviewChart::ZoomAt(double Factor, double AtMs) {
    // A Factor above 1 narrows the view. share keeps AtMs at the same place on screen: for a view
    // of 0 to 1000, AtMs 250 and Factor 2, the span is 500, share is 0.25 and the view becomes 125
    // to 625, with 250 still a quarter of the way in.
    const double span = std::max((viewTo - viewFrom) / Factor, kMinSpanMs);
    const double share = (AtMs - viewFrom) / std::max(viewTo - viewFrom, 1e-9);
    viewFrom = AtMs - share * span;
    viewTo = viewFrom + span;
    Clamp();
    update();
}

void TCaptureReviewChart::Pan(double Ms) {
    viewFrom += Ms;
    viewTo += Ms;
    Clamp();
    update();
}

void TCaptureReviewChart::SetMarker(int Marker, double Ms) {
    // Marker 0 is A and any other value is B; the time is clamped to the capture.
    marker[Marker != 0 ? 1 : 0] = std::clamp(Ms, 0.0, Duration());
    update();
    emit selectionChanged();
}

void TCaptureReviewChart::ClearMarkers() {
    // -1 marks a marker as unset; DrawMarkers skips negative markers.
    marker[0] = marker[1] = -1;
    update();
    emit selectionChanged();
}

int64_t TCaptureReviewChart::SelectionFrom() const {
    // Rounding inward keeps the selection to whole ms between the markers: markers at 10.3 and
    // 20.8 select 11 to 20.
    return static_cast<int64_t>(std::ceil(std::min(marker[0], marker[1])));
}

int64_t TCaptureReviewChart::SelectionTo() const {
    return static_cast<int64_t>(std::floor(std::max(marker[0], marker[1])));
}

QRect TCaptureReviewChart::PlotArea(const QRect& Area) {
    return Area.adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
}

double TCaptureReviewChart::TimeAt(double X) const {
    const QRect plot = PlotArea();
    // The width is at least 1, so a collapsed widget does not divide by zero.
    return viewFrom + (X - plot.left()) / std::max(plot.width(), 1) * (viewTo - viewFrom);
}

double TCaptureReviewChart::XAt(double Ms) const {
    const QRect plot = PlotArea();
    return plot.left() + (Ms - viewFrom) / std::max(viewTo - viewFrom, 1e-9) * plot.width();
}

// Wider views take each column's extremes from the index; narrower ones, where a column holds less
// than a block, read the blocks they show and draw each reading.
void TCaptureReviewChart::Collect(const QRect& Plot, Trace& Out) {
    const TCaptureIndex& index = review->Index();
    size_t first = 0, last = 0;
    // floor and ceil widen the view to whole ms, so the blocks found cover every reading in it.
    index.BlocksIn(static_cast<int64_t>(std::floor(viewFrom)), static_cast<int64_t>(std::ceil(viewTo)), first,
                   last);
    // Example: on a 1000-pixel plot, 800 blocks in view are read and drawn by reading, while 5000
    // blocks are drawn from the index's column extremes.
    drewReadings = last - first <= static_cast<size_t>(std::max(Plot.width(), 1));
    if (drewReadings) {
        // One block more on each side, so that the lines run on to the edges.
        CollectReadings(Plot, first > 0 ? first - 1 : 0, std::min(last + 1, index.Blocks()), Out);
    } else {
        CollectColumns(Plot, Out);
    }
}

void TCaptureReviewChart::CollectColumns(const QRect& Plot, Trace& Out) const {
    // One column per pixel; merging them gives the value range that both the axes and the scales
    // use.
    review->Index().Columns(static_cast<int64_t>(std::floor(viewFrom)),
                            static_cast<int64_t>(std::ceil(viewTo)), std::max(Plot.width(), 1), Out.columns);
    for (const TCaptureExtremes& e : Out.columns)
        Out.range.Merge(e);
}

// How many readings blocks [First, Last) hold: a full block each, the last one perhaps fewer.
size_t TCaptureReviewChart::ReadingsIn(size_t First, size_t Last) const {
    const uint64_t total = review->Index().Readings();
    // Example: 100 readings, kBlock 32 and blocks [2, 4) give end min(128, 100) = 100 and begin
    // min(64, 100) = 64, so 36 readings.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(Last) * TCaptureIndex::kBlock, total);
    const uint64_t begin = std::min<uint64_t>(static_cast<uint64_t>(First) * TCaptureIndex::kBlock, end);
    return static_cast<size_t>(end - begin);
}

// Reads blocks [First, Last) into points. A pan keeps the blocks still in view and reads only those
// that came in at an edge; a jump, or a file that no longer holds what the index says, reads all.
void TCaptureReviewChart::HoldBlocks(size_t First, size_t Last) {
    if (pointsValid && First == pointsFirst && Last == pointsLast)
        return;
    std::string error;
    const bool overlaps = pointsValid && First < pointsLast && pointsFirst < Last;
    // The held points are reused only when they number what the index says their blocks hold; any
    // other count falls through to a full read.
    if (overlaps && points.size() == ReadingsIn(pointsFirst, pointsLast)) {
        // Drop what left the view, then read what entered it at either side.
        const size_t keepFirst = std::max(First, pointsFirst);
        const size_t keepLast = std::min(Last, pointsLast);
        // Example: held [10, 20) and wanted [12, 22) keep [12, 20), so skip is 64. The tail after
        // 64 + 256 is erased before the head, so that offset still counts from the old start; then
        // the head is dropped and [20, 22) is read and appended.
        const size_t skip = ReadingsIn(pointsFirst, keepFirst);
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(skip + ReadingsIn(keepFirst, keepLast)),
                     points.end());
        points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(skip));
        bool read = true;
        if (First < keepFirst) {
            // The count check catches a file that has changed since it was indexed. A failed or
            // short read falls through to a full read, and Points empties points before it refills
            // it.
            read = review->Points(First, keepFirst, edge, error) == 1 &&
                   edge.size() == ReadingsIn(First, keepFirst);
            points.insert(points.begin(), edge.begin(), edge.end());
        }
        if (read && keepLast < Last) {
            read =
                review->Points(keepLast, Last, edge, error) == 1 && edge.size() == ReadingsIn(keepLast, Last);
            points.insert(points.end(), edge.begin(), edge.end());
        }
        if (read) {
            pointsFirst = First;
            pointsLast = Last;
            return;
        }
    }
    // On failure pointsValid stays false, so the next paint reads the blocks again instead of
    // trusting what is held.
    pointsValid = review->Points(First, Last, points, error) == 1;
    pointsFirst = First;
    pointsLast = Last;
}

void TCaptureReviewChart::CollectReadings(const QRect& Plot, size_t First, size_t Last, Trace& Out) {
    HoldBlocks(First, Last);
    const int width = std::max(Plot.width(), 1);
    // One empty extreme per pixel column, filled only by readings inside the view.
    Out.columns.assign(static_cast<size_t>(width), TCaptureExtremes());
    TCaptureCsvReading reading;
    size_t shown = 0;
    for (const TCaptureReviewPoint& p : points) {
        // points include a block on either side of the view; those readings are skipped for the
        // columns but are used below to carry the lines to the edges.
        if (p.TempoMs < viewFrom || p.TempoMs > viewTo)
            continue;
        reading.Corrente = p.Corrente;
        reading.Tensao = p.Tensao;
        reading.Digital1 = p.Digital1;
        reading.Digital2 = p.Digital2;
        // Example: a view of 0 to 100 ms on 500 pixels puts a reading at 37 ms in column 185. The
        // clamp keeps a reading at exactly viewTo, which would give 500, in column 499.
        const double column = std::floor((p.TempoMs - viewFrom) / (viewTo - viewFrom) * width);
        Out.columns[static_cast<size_t>(std::clamp(column, 0.0, width - 1.0))].Add(reading);
        Out.range.Add(reading);
        shown++;
    }
    // More than two readings per pixel are drawn as columns, which are kept as filled.
    if (shown > 2 * static_cast<size_t>(width))
        return;
    // Few enough to draw each, joined to the readings just outside the view.
    Out.columns.clear();
    for (const TCaptureReviewPoint& p : points) {
        // y holds the raw level for now; DrawChannel scales it once the range is known.
        const double x = XAt(static_cast<double>(p.TempoMs));
        for (int channel = 0; channel < kChannels; channel++) {
            std::vector<QPointF>& line = Out.lines[channel];
            const double level = LevelOf(p, channel);
            // A digital input keeps its level up to the reading that changes it.
            if (channel >= ChannelDigital1 && !line.empty() && line.back().y() != level)
                line.emplace_back(x, line.back().y());
            line.emplace_back(x, level);
        }
    }
}

// Each column a vertical line from its lowest to its highest value, reaching to the column before
// so that the trace stays joined where it rises or falls steeply.
void TCaptureReviewChart::DrawColumns(QPainter& Painter, const QRect& Plot, const Trace& Data, Channel Which,
                                      double Low, double High) const {
    const Scale scale(Low, High, Plot);
    const QColor colour = kColours[Which];
    double lastLow = 0, lastHigh = 0;
    bool joined = false;
    for (size_t c = 0; c < Data.columns.size(); c++) {
        const TCaptureExtremes& e = Data.columns[c];
        if (e.Empty()) {
            joined = false;
            continue;
        }
        const auto [ownLow, ownHigh] = Levels(e, Which);
        // Example: a column at 0 to 10 followed by one at 50 to 60 draws the second from 10 to 60,
        // closing the gap. An empty column stops the joining until the next filled one.
        const double low = joined ? std::min(ownLow, lastHigh) : ownLow;
        const double high = joined ? std::max(ownHigh, lastLow) : ownHigh;
        lastLow = ownLow;
        lastHigh = ownHigh;
        joined = true;
        // A pixel-wide rectangle fills as fast as a line of the raster draws.
        const int top = static_cast<int>(std::lround(scale.Y(high)));
        const int bottom = static_cast<int>(std::lround(scale.Y(low)));
        Painter.fillRect(QRect(Plot.left() + static_cast<int>(c), top, 1, bottom - top + 1), colour);
    }
}

// Shared by paintEvent, SavePng and SaveSvg, so a saved image matches the screen.
void TCaptureReviewChart::Render(QPainter& Painter, const QRect& Area) {
    Painter.fillRect(Area, Qt::white);
    const QRect plot = PlotArea(Area);
    if (review == nullptr || review->Index().Readings() == 0) {
        Painter.setPen(kEixo);
        Painter.drawText(Area, Qt::AlignCenter, QStringLiteral("Nenhuma captura aberta"));
        return;
    }
    Trace trace;
    Collect(plot, trace);
    if (trace.range.Empty()) {
        // A view with no reading gets one zero reading, so the axes have a range; Scale then
        // widens the flat range around it.
        TCaptureCsvReading zero;
        trace.range.Add(zero);
    }
    DrawAxes(Painter, plot, trace.range);
    Painter.save();
    // Clipping keeps the lines that run to readings outside the view from being drawn into the
    // margins.
    Painter.setClipRect(plot);
    // Back to front: the digital inputs, the voltage, then the current in front.
    for (const Channel channel : {ChannelDigital2, ChannelDigital1, ChannelTensao, ChannelCorrente}) {
        if (Shown(channel))
            DrawChannel(Painter, plot, trace, channel);
    }
    Painter.restore();
    DrawMarkers(Painter, plot);
}

// The current and the voltage on scales of their own; a digital input from 0 at the bottom to 1 at
// the top, as on the live chart.
void TCaptureReviewChart::DrawChannel(QPainter& Painter, const QRect& Plot, Trace& Data,
                                      Channel Which) const {
    const auto [low, high] =
        Which >= ChannelDigital1 ? std::pair<double, double>{0, 1} : Levels(Data.range, Which);
    if (!Data.columns.empty()) {
        DrawColumns(Painter, Plot, Data, Which, low, high);
        return;
    }
    const Scale scale(low, high, Plot);
    std::vector<QPointF>& line = Data.lines[Which];
    // The trace's points are scaled in place, which is why Data is not const; each channel's line
    // is drawn once per Render.
    for (QPointF& p : line)
        p.setY(scale.Y(p.y()));
    Painter.setPen(QPen(kColours[Which], 1));
    Painter.drawPolyline(line.data(), static_cast<int>(line.size()));
}

bool TCaptureReviewChart::Shown(Channel Which) const {
    if (Which == ChannelCorrente)
        return true;
    if (Which == ChannelTensao)
        return review->Captures()[review->Current()].LerTensao;
    const TCaptureIndex& index = review->Index();
    // Both inputs share one answer: the extremes of the whole capture, taken from the index. The
    // inputs are shown only if either one was ever above 0.
    const TCaptureExtremes whole = index.Range(0, index.Blocks());
    return whole.MaxDigital1 != 0 || whole.MaxDigital2 != 0;
}

void TCaptureReviewChart::DrawAxes(QPainter& Painter, const QRect& Plot,
                                   const TCaptureExtremes& Range) const {
    const bool tensao = review->Captures()[review->Current()].LerTensao;
    const QFontMetrics metrics = Painter.fontMetrics();
    Painter.setPen(kEixo);
    Painter.drawRect(Plot.adjusted(0, 0, -1, -1));
    // Time along the bottom, with a light grid.
    const double step = NiceStep(viewTo - viewFrom, kTicks);
    // Ticks start at the first multiple of step in the view: a view of 130 to 1130 with step 200
    // gives 200, 400, 600, 800 and 1000.
    for (double t = std::ceil(viewFrom / step) * step; t <= viewTo; t += step) {
        const int x = static_cast<int>(std::lround(XAt(t)));
        Painter.setPen(kGrade);
        Painter.drawLine(x, Plot.top() + 1, x, Plot.bottom() - 1);
        Painter.setPen(kEixo);
        Painter.drawLine(x, Plot.bottom(), x, Plot.bottom() + 4);
        const QString text = TimeText(t, step);
        Painter.drawText(x - metrics.horizontalAdvance(text) / 2, Plot.bottom() + 6 + metrics.ascent(), text);
    }
    // Current at the left, voltage at the right, each in its colour.
    const auto values = [&](double Low, double High, bool Left, const QColor& Colour, const QString& Unit) {
        const Scale scale(Low, High, Plot);
        // The value ticks span the widened scale, margins included, so labels can sit slightly
        // outside the data's range.
        const double valueStep = NiceStep(scale.high - scale.low, kTicks);
        Painter.setPen(Colour);
        for (double v = std::ceil(scale.low / valueStep) * valueStep; v <= scale.high; v += valueStep) {
            const int y = static_cast<int>(std::lround(scale.Y(v)));
            // One decimal only when the step is below 1, as happens on a narrow scale such as 499
            // to 501.
            const QString text = QString::number(v, 'f', valueStep < 1 ? 1 : 0);
            const int width = metrics.horizontalAdvance(text);
            if (Left) {
                Painter.drawLine(Plot.left() - 4, y, Plot.left(), y);
                Painter.drawText(Plot.left() - 6 - width, y + metrics.ascent() / 2, text);
            } else {
                Painter.drawLine(Plot.right(), y, Plot.right() + 4, y);
                Painter.drawText(Plot.right() + 6, y + metrics.ascent() / 2, text);
            }
        }
        const int width = metrics.horizontalAdvance(Unit);
        // The unit is centred 20 pixels outside the plot's edge, above the plot, on its own side.
        Painter.drawText(Left ? Plot.left() - width / 2 - 20 : Plot.right() - width / 2 + 20, Plot.top() - 6,
                         Unit);
    };
    values(Range.MinCorrente, Range.MaxCorrente, true, kCorrente, QStringLiteral("Corrente (mA)"));
    if (tensao)
        values(Range.MinTensao, Range.MaxTensao, false, kTensao, QStringLiteral("Tensão (mV)"));
    // Shown answers the same for both inputs, so asking about Digital 1 covers Digital 2.
    if (!Shown(ChannelDigital1))
        return;
    // The digital inputs have no scale: their names, in their colours, above the middle of the plot.
    const QString names[] = {QStringLiteral("Digital 1"), QStringLiteral("Digital 2")};
    const int gap = metrics.horizontalAdvance(QStringLiteral("  "));
    // Starts far enough left that both names, with the gap between them, are centred over the
    // plot.
    int x = Plot.center().x() -
            (metrics.horizontalAdvance(names[0]) + gap + metrics.horizontalAdvance(names[1])) / 2;
    for (int i = 0; i < 2; i++) {
        Painter.setPen(kColours[ChannelDigital1 + i]);
        Painter.drawText(x, Plot.top() - 6, names[i]);
        x += metrics.horizontalAdvance(names[i]) + gap;
    }
}

void TCaptureReviewChart::DrawMarkers(QPainter& Painter, const QRect& Plot) const {
    Painter.save();
    Painter.setClipRect(Plot);
    if (HasSelection()) {
        const double a = XAt(std::min(marker[0], marker[1]));
        const double b = XAt(std::max(marker[0], marker[1]));
        // The fill is at least 1 pixel wide, so markers at the same time still show a selection.
        Painter.fillRect(QRectF(a, Plot.top(), std::max(b - a, 1.0), Plot.height()), kTrecho);
    }
    Painter.setPen(QPen(kMarcador, 1, Qt::DashLine));
    for (int m = 0; m < 2; m++) {
        if (marker[m] < 0)
            continue;
        const double x = XAt(marker[m]);
        Painter.drawLine(QPointF(x, Plot.top()), QPointF(x, Plot.bottom()));
        Painter.drawText(QPointF(x + 3, Plot.top() + 12), m == 0 ? QStringLiteral("A") : QStringLiteral("B"));
    }
    Painter.restore();
}

void TCaptureReviewChart::paintEvent(QPaintEvent* Event) {
    (void)Event;
    QPainter painter(this);
    Render(painter, rect());
}

int TCaptureReviewChart::SavePng(const QString& Path) {
    QImage image(size(), QImage::Format_ARGB32);
    {
        // The painter is scoped so that it ends before the image is saved.
        QPainter painter(&image);
        Render(painter, rect());
    }
    return image.save(Path, "PNG") ? 1 : 0;
}

int TCaptureReviewChart::SaveSvg(const QString& Path) {
    QSvgGenerator svg;
    svg.setFileName(Path);
    svg.setSize(size());
    svg.setViewBox(rect());
    svg.setTitle(QStringLiteral("Kavix-Captura"));
    QPainter painter;
    // If the painter cannot start on the SVG, nothing is rendered and 0 is returned.
    if (!painter.begin(&svg))
        return 0;
    Render(painter, rect());
    return painter.end() ? 1 : 0;
}

void TCaptureReviewChart::wheelEvent(QWheelEvent* Event) {
    // Each notch is 120 units. Rolling forward gives a factor above 1, so the view narrows around
    // the time under the cursor.
    const double notches = Event->angleDelta().y() / 120.0;
    if (notches != 0 && review != nullptr)
        ZoomAt(std::pow(kWheelStep, notches), TimeAt(Event->position().x()));
    Event->accept();
}

void TCaptureReviewChart::mousePressEvent(QMouseEvent* Event) {
    if (review == nullptr)
        return;
    pressed = true;
    dragged = false;
    pressAt = Event->position().toPoint();
    pressFrom = viewFrom;
    // A right-button drag or a Ctrl+left drag marks a selection; any other drag pans.
    marking = Event->button() == Qt::RightButton ||
              (Event->button() == Qt::LeftButton && (Event->modifiers() & Qt::ControlModifier) != 0);
}

void TCaptureReviewChart::mouseMoveEvent(QMouseEvent* Event) {
    if (!pressed)
        return;
    const QPoint at = Event->position().toPoint();
    // Until the press moves kDragPixels sideways nothing happens; once dragged is set, smaller
    // moves count too.
    if (!dragged && std::abs(at.x() - pressAt.x()) < kDragPixels)
        return;
    dragged = true;
    if (marking) {
        // Both markers follow the drag from the press point, but selectionChanged waits for the
        // release.
        marker[0] = std::clamp(TimeAt(pressAt.x()), 0.0, Duration());
        marker[1] = std::clamp(TimeAt(at.x()), 0.0, Duration());
        update();
        return;
    }
    const double perPixel = (viewTo - viewFrom) / std::max(PlotArea().width(), 1);
    const double span = viewTo - viewFrom;
    // The shift is measured from the view at the press, not from the last move, so rounding never
    // builds up. Dragging right moves the view to earlier times.
    viewFrom = pressFrom - (at.x() - pressAt.x()) * perPixel;
    viewTo = viewFrom + span;
    Clamp();
    update();
}

void TCaptureReviewChart::mouseReleaseEvent(QMouseEvent* Event) {
    if (!pressed)
        return;
    pressed = false;
    if (dragged) {
        if (marking)
            emit selectionChanged();
        return;
    }
    // A click inside the plot sets A, or B with Shift. The markers are saved first so that a
    // double click can restore them.
    if (Event->button() == Qt::LeftButton && PlotArea().contains(Event->position().toPoint())) {
        // A double click fits the view and leaves the markers as they were before its first click.
        beforeClick[0] = marker[0];
        beforeClick[1] = marker[1];
        SetMarker((Event->modifiers() & Qt::ShiftModifier) != 0 ? 1 : 0, TimeAt(Event->position().x()));
    }
}

void TCaptureReviewChart::mouseDoubleClickEvent(QMouseEvent* Event) {
    (void)Event;
    // The first click of a double click has already set a marker. The second press comes here
    // instead of to mousePressEvent, so its release finds pressed false and changes nothing.
    marker[0] = beforeClick[0];
    marker[1] = beforeClick[1];
    Fit();
    emit selectionChanged();
}

void TCaptureReviewChart::keyPressEvent(QKeyEvent* Event) {
    const double middle = (viewFrom + viewTo) / 2;
    const double span = viewTo - viewFrom;
    switch (Event->key()) {
        case Qt::Key_Plus:
        // Equal is accepted as well as Plus for zooming in.
        case Qt::Key_Equal:
            ZoomAt(kKeyZoom, middle);
            break;
        case Qt::Key_Minus:
            ZoomAt(1 / kKeyZoom, middle);
            break;
        case Qt::Key_Left:
            Pan(-span * kKeyPan);
            break;
        case Qt::Key_Right:
            Pan(span * kKeyPan);
            break;
        case Qt::Key_Home:
            Fit();
            break;
        case Qt::Key_Escape:
            ClearMarkers();
            break;
        default:
            // Keys not handled here go to QWidget and return before the accept below.
            QWidget::keyPressEvent(Event);
            return;
    }
    Event->accept();
}
