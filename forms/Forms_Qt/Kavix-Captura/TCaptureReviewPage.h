// The capture window's review page: a saved capture file opened, the list of its captures (the last
// shown first), the chart of the one shown, its statistics below (the whole capture, or the stretch
// between the markers), and the exports: the chart as PNG or SVG at the size shown, the stretch's
// lines as a CSV file of the capture tool's own.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "TCaptureReview.h"

class QComboBox;
class QLabel;
class QPushButton;
class TCaptureReviewChart;

class TCaptureReviewPage : public QWidget {
    Q_OBJECT
  public:
    explicit TCaptureReviewPage(QWidget* Parent = nullptr);

    // Opens Path and shows its last capture. 1 on success; otherwise Error says why.
    int Open(const QString& Path, std::string& Error);
    // Shows capture Index (from 0) of the file's list.
    void ShowCapture(int Index);
    const TCaptureReview& Review() const { return review; }
    // A line about the file: its name, the captures and the lines that are not readings.
    QString Header() const;

    // The exports, without dialogs. 1 on success; otherwise Error says why.
    int ExportPng(const QString& Path, std::string& Error);
    int ExportSvg(const QString& Path, std::string& Error);
    // The stretch between the markers, or the whole capture without them.
    int ExportCsv(const QString& Path, std::string& Error);

    QComboBox* cCapturas;
    TCaptureReviewChart* cAnalise;
    QLabel* lEstatisticasAnalise;
    QPushButton* bExportarPng;
    QPushButton* bExportarSvg;
    QPushButton* bExportarCsv;

  private:
    QPushButton* MakeExportButton(const char* Name, const char* Text);
    void ShowStatistics();
    // Asks where to save, the output file's folder first; empty when cancelled.
    QString AskPath(const char* Filter, const char* Suffix) const;
    void Export(const char* Filter, const char* Suffix,
                int (TCaptureReviewPage::*Write)(const QString&, std::string&));

    TCaptureReview review;
    bool listing = false;
};
