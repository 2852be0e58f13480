// The chart of a saved capture under review: current and voltage over time with their axes, drawn
// from the capture's min/max index (or, when the view is narrow enough, from its readings read again
// from the file), so a frame costs the same at any length. The wheel zooms around the pointer, a drag
// pans, a double click fits the whole capture; +, -, the arrows and Home do the same from the
// keyboard. A click sets the first marker, a shift-click the second, a drag with Ctrl held (or with
// the right button) marks the stretch it crosses; Escape clears the markers.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "TCaptureExtremes.h"
#include "TCaptureReview.h"

class QPainter;

class TCaptureReviewChart : public QWidget {
    Q_OBJECT
  public:
    explicit TCaptureReviewChart(QWidget* Parent = nullptr);

    // The capture to show (null for none); the whole of it fits and the markers go.
    void SetReview(const TCaptureReview* Review);
    // The whole capture.
    void Fit();
    // Narrows the view by Factor (above 1 zooms in) keeping the time AtMs where it is.
    void ZoomAt(double Factor, double AtMs);
    // Moves the view by Ms, within the capture.
    void Pan(double Ms);
    double ViewFrom() const { return viewFrom; }
    double ViewTo() const { return viewTo; }

    // Marker 0 (the first) or 1 at time Ms; the selection is the stretch between them.
    void SetMarker(int Marker, double Ms);
    void ClearMarkers();
    bool HasSelection() const { return marker[0] >= 0 && marker[1] >= 0; }
    int64_t SelectionFrom() const;
    int64_t SelectionTo() const;

    // The plot's rectangle inside the widget, and the time at a horizontal position in it and back.
    QRect PlotArea() const { return PlotArea(rect()); }
    double TimeAt(double X) const;
    double XAt(double Ms) const;
    // Whether the last frame drew each reading (a narrow view) rather than the index's columns.
    bool DrewReadings() const { return drewReadings; }

    // The chart as shown, at the size shown. 1 on success.
    int SavePng(const QString& Path);
    int SaveSvg(const QString& Path);
    // The whole chart into Area.
    void Render(QPainter& Painter, const QRect& Area);

  signals:
    // The markers changed; both are set (HasSelection) or not.
    void selectionChanged();

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    // What a frame draws: each pixel column's extremes (a vertical line each), or, where the view
    // holds no more than two readings a column, the readings themselves (a line through them).
    // The four channels of a reading, drawn back to front in this order's reverse.
    enum Channel { ChannelCorrente, ChannelTensao, ChannelDigital1, ChannelDigital2, kChannels };
    struct Trace {
        std::vector<TCaptureExtremes> columns;
        // By channel; the digital ones as stairs.
        std::vector<QPointF> lines[kChannels];
        TCaptureExtremes range;
    };
    static QRect PlotArea(const QRect& Area);
    void Collect(const QRect& Plot, Trace& Out);
    void CollectColumns(const QRect& Plot, Trace& Out) const;
    void CollectReadings(const QRect& Plot, size_t First, size_t Last, Trace& Out);
    void HoldBlocks(size_t First, size_t Last);
    size_t ReadingsIn(size_t First, size_t Last) const;
    void DrawColumns(QPainter& Painter, const QRect& Plot, const Trace& Data, Channel Which, double Low,
                     double High) const;
    void DrawChannel(QPainter& Painter, const QRect& Plot, Trace& Data, Channel Which) const;
    // Whether the capture shows Which: the voltage when it was read, the digital inputs when either
    // was ever at 1 (a file cannot tell inputs that stayed at 0 from inputs not read).
    bool Shown(Channel Which) const;
    void DrawAxes(QPainter& Painter, const QRect& Plot, const TCaptureExtremes& Range) const;
    void DrawMarkers(QPainter& Painter, const QRect& Plot) const;
    void Clamp();
    double Duration() const;

    const TCaptureReview* review = nullptr;
    double viewFrom = 0;
    double viewTo = 1;
    double marker[2] = {-1, -1};
    double beforeClick[2] = {-1, -1};
    bool drewReadings = false;
    // The readings of the blocks last read from the file, kept while the view stays on them; a pan
    // reads only the blocks at its new edge (into edge) and keeps the rest.
    std::vector<TCaptureReviewPoint> points;
    std::vector<TCaptureReviewPoint> edge;
    size_t pointsFirst = 0;
    size_t pointsLast = 0;
    bool pointsValid = false;
    // A press: where, with which intent, and whether it has moved far enough to be a drag.
    QPoint pressAt;
    double pressFrom = 0;
    bool pressed = false;
    bool dragged = false;
    bool marking = false;
};
