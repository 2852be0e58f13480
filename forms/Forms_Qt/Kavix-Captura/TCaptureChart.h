// The capture window's chart: the four series on a white chart without title or visible axes, the
// legend below. Each series keeps only what the bottom axis can show and a small margin, so a
// capture of any length draws the same few points.
#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <cstddef>

#include "TCaptureFeed.h"

class QChart;
class QLineSeries;
class QValueAxis;

class TCaptureChart : public QChartView {
    Q_OBJECT
  public:
    explicit TCaptureChart(QWidget* Parent = nullptr);

    // Readings the chart keeps for a bottom axis Shown readings wide.
    static size_t Capacity(int Shown);

    // A capture starts: every series cleared, the left axis from 0 to EscalaGrafico, the digital
    // series shown exactly when LerDigital1 is set.
    void Start(bool LerDigital1, float EscalaGrafico, int Shown);
    // The readings of one frame, and the newest bottom axis.
    void Add(const TCaptureFeedBatch& Batch);
    // The series cleared and the bottom axis at 0..0.
    void Clear();

    // Points each series holds now (a series by its index: 0 Corrente, 1 Tensão, 2 and 3 Digital).
    qsizetype PointCount(int Series) const;

    QChart* cGraphic;
    QLineSeries* sCorrente;
    QLineSeries* sTensao;
    QLineSeries* sDigital1;
    QLineSeries* sDigital2;
    QValueAxis* axisBottom;
    QValueAxis* axisLeft;

  private:
    static constexpr int kSeries = 4;
    QLineSeries* MakeSeries(const char* Name, QRgb Colour);
    void Append(int Series, qreal X, qreal Y);
    void AppendStep(int Series, qreal X, qreal Y);
    void Trim();
    void Publish();
    void Thin(const QList<QPointF>& All, qreal Columns, QList<QPointF>& Out) const;
    void Fit(qreal Y);

    QLineSeries* series[kSeries] = {};
    // The readings each series keeps, and what it draws of them when they are more than its pixels.
    QList<QPointF> points[kSeries];
    QList<QPointF> drawn[kSeries];
    size_t capacity = 0;
    qreal low = 0;
    qreal high = 0;
};
