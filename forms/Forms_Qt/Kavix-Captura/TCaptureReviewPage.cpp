/*
 * Builds the review page's widgets and runs them. A file is opened into a TCaptureReview held by
 * value, its captures are listed in the combo box, and the chart is pointed at that review.
 * Picking another entry asks the review to show that capture. The chart's selectionChanged signal
 * refreshes the statistics label with either the whole capture or the marked stretch. Each export
 * first asks for a path, then writes through one of the three Export members, which also work on
 * their own without a dialog.
 */
#include "TCaptureReviewPage.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TCaptureReviewChart.h"
#include "TZeltoRotPadroes.h"

namespace {

// Title of the message box shown when any of the three exports fails.
constexpr const char* kTituloExportar = "EXPORTAR";

// The byte count is passed explicitly, so the text is not cut short at an embedded zero byte.
QString Utf8(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::string Utf8(const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

TCaptureReviewPage::TCaptureReviewPage(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("tabAnalise"));
    cCapturas = new QComboBox(this);
    cCapturas->setObjectName(QStringLiteral("cCapturas"));
    // While Open refills the list, listing is set. The index changes caused by clear() and
    // addItem() then do not load captures one by one; Open hands the chart the review itself once
    // the list is built.
    connect(cCapturas, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (!listing)
            ShowCapture(Index);
    });
    bExportarPng = MakeExportButton("bExportarPng", "PNG");
    bExportarSvg = MakeExportButton("bExportarSvg", "SVG");
    bExportarCsv = MakeExportButton("bExportarCsv", "CSV");
    // Each button passes its dialog filter, the suffix to add when the typed name has none, and
    // the member that writes the file.
    connect(bExportarPng, &QPushButton::clicked, this,
            [this] { Export("Imagem PNG (*.png)", ".png", &TCaptureReviewPage::ExportPng); });
    connect(bExportarSvg, &QPushButton::clicked, this,
            [this] { Export("Imagem SVG (*.svg)", ".svg", &TCaptureReviewPage::ExportSvg); });
    connect(bExportarCsv, &QPushButton::clicked, this,
            [this] { Export("Arquivo Texto (*.CSV *.csv)", ".csv", &TCaptureReviewPage::ExportCsv); });
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(cCapturas, 1);
    top->addWidget(new QLabel(QStringLiteral("Exportar:"), this));
    for (QPushButton* button : {bExportarPng, bExportarSvg, bExportarCsv})
        top->addWidget(button);

    cAnalise = new TCaptureReviewChart(this);
    connect(cAnalise, &TCaptureReviewChart::selectionChanged, this, &TCaptureReviewPage::ShowStatistics);
    auto* hint = new QLabel(
        QStringLiteral("Roda: zoom · arrastar: mover · clique / Shift+clique: marcadores A e B · "
                       "Ctrl+arrastar: marcar trecho · duplo clique ou Home: tudo · Esc: sem marcadores"),
        this);
    hint->setObjectName(QStringLiteral("lDicaAnalise"));
    hint->setStyleSheet(QStringLiteral("color: #606060;"));
    hint->setWordWrap(true);

    lEstatisticasAnalise = new QLabel(this);
    lEstatisticasAnalise->setObjectName(QStringLiteral("lEstatisticasAnalise"));
    lEstatisticasAnalise->setTextFormat(Qt::PlainText);
    lEstatisticasAnalise->setWordWrap(true);
    lEstatisticasAnalise->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // An ignored horizontal policy lets long statistics wrap instead of widening the window. The
    // fixed height of four lines keeps the chart from changing size when the text changes length.
    lEstatisticasAnalise->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lEstatisticasAnalise->setFixedHeight(QFontMetrics(lEstatisticasAnalise->font()).lineSpacing() * 4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(cAnalise, 1);
    layout->addWidget(hint);
    layout->addWidget(lEstatisticasAnalise);
}

QPushButton* TCaptureReviewPage::MakeExportButton(const char* Name, const char* Text) {
    auto* button = new QPushButton(QString::fromUtf8(Text), this);
    button->setObjectName(QString::fromLatin1(Name));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(48);
    return button;
}

int TCaptureReviewPage::Open(const QString& Path, std::string& Error) {
    // The file is opened into a local object, so a failed open leaves the review shown until now
    // untouched; only a successful one is moved into review.
    TCaptureReview opened;
    // A long capture takes a moment to index.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int read = opened.Open(Utf8(Path), Error);
    QApplication::restoreOverrideCursor();
    if (read == 0)
        return 0;
    review = std::move(opened);
    listing = true;
    cCapturas->clear();
    const auto& captures = review.Captures();
    for (size_t i = 0; i < captures.size(); i++) {
        // For example, the second of three captures, with 1500 readings and a DurationMs of 12345,
        // is listed as "Captura 2 de 3 - <start> - 1500 leituras - 12.345 s".
        cCapturas->addItem(QStringLiteral("Captura %1 de %2 - %3 - %4 leituras - %5 s")
                               .arg(i + 1)
                               .arg(captures.size())
                               .arg(Utf8(captures[i].Inicio))
                               .arg(captures[i].Readings)
                               .arg(static_cast<double>(captures[i].DurationMs) / 1000, 0, 'f', 3));
    }
    // This is set while listing is still true, so it does not go through ShowCapture. The chart
    // then gets the review and the focus, so its keys work at once.
    cCapturas->setCurrentIndex(static_cast<int>(review.Current()));
    listing = false;
    cAnalise->SetReview(&review);
    cAnalise->setFocus();
    return 1;
}

void TCaptureReviewPage::ShowCapture(int Index) {
    std::string error;
    // A negative index (an empty list) or the capture already current only refreshes the chart.
    // Otherwise Show loads the chosen capture, and on failure the chart is left as it was and the
    // error is shown.
    if (Index < 0 || static_cast<size_t>(Index) == review.Current() ||
        review.Show(static_cast<size_t>(Index), error) == 1) {
        cAnalise->SetReview(&review);
        return;
    }
    ZTRP.MessageBoxW(error.c_str(), "ABRIR CAPTURA", 16);
}

QString TCaptureReviewPage::Header() const {
    QString text = QStringLiteral("ANÁLISE - %1 - %2 captura(s)")
                       .arg(QFileInfo(Utf8(review.Path())).fileName())
                       .arg(review.Captures().size());
    // The second line appears only when some lines of the file were not readings.
    if (review.LinhasIgnoradas() != 0)
        text += QStringLiteral("\nLinhas ignoradas (não são leituras): %1").arg(review.LinhasIgnoradas());
    return text;
}

// The stretch between the markers, or the whole capture while they are not both set.
void TCaptureReviewPage::ShowStatistics() {
    if (!cAnalise->HasSelection()) {
        lEstatisticasAnalise->setText(QStringLiteral("Captura inteira: ") + Utf8(review.Whole().Text()));
        return;
    }
    // An empty placeholder that Select fills in; on failure the label shows Select's error in
    // place of the statistics.
    TCaptureSelection selection(0, 0, 0);
    std::string error;
    if (review.Select(cAnalise->SelectionFrom(), cAnalise->SelectionTo(), selection, error) == 0) {
        lEstatisticasAnalise->setText(Utf8(error));
        return;
    }
    lEstatisticasAnalise->setText(QStringLiteral("Marcadores: ") + Utf8(selection.Text()));
}

int TCaptureReviewPage::ExportPng(const QString& Path, std::string& Error) {
    if (cAnalise->SavePng(Path) == 1)
        return 1;
    Error = "Falha ao gravar o arquivo '" + Utf8(Path) + "'";
    return 0;
}

int TCaptureReviewPage::ExportSvg(const QString& Path, std::string& Error) {
    if (cAnalise->SaveSvg(Path) == 1)
        return 1;
    Error = "Falha ao gravar o arquivo '" + Utf8(Path) + "'";
    return 0;
}

int TCaptureReviewPage::ExportCsv(const QString& Path, std::string& Error) {
    const bool stretch = cAnalise->HasSelection();
    // Without both markers, the range from 0 to kAll exports the whole capture.
    return review.ExportCsv(stretch ? cAnalise->SelectionFrom() : 0,
                            stretch ? cAnalise->SelectionTo() : TCaptureSelection::kAll, Utf8(Path), Error);
}

QString TCaptureReviewPage::AskPath(const char* Filter, const char* Suffix) const {
    const QFileInfo file(Utf8(review.Path()));
    // For example, /data/run.csv with Suffix ".png" proposes /data/run-trecho.png.
    // completeBaseName drops only the last suffix, so a.b.csv gives a.b-trecho.png.
    const QString proposal = file.absolutePath() + QLatin1Char('/') + file.completeBaseName() +
                             QStringLiteral("-trecho") + QString::fromLatin1(Suffix);
    QString path = QFileDialog::getSaveFileName(
        const_cast<TCaptureReviewPage*>(this), QStringLiteral("Exportar"), proposal,
        QString::fromUtf8(Filter), nullptr, QFileDialog::DontUseNativeDialog);
    // The suffix is added only when the chosen name has none; a name ending in any other suffix is
    // kept as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QString::fromLatin1(Suffix);
    return path;
}

void TCaptureReviewPage::Export(const char* Filter, const char* Suffix,
                                int (TCaptureReviewPage::*Write)(const QString&, std::string&)) {
    const QString path = AskPath(Filter, Suffix);
    std::string error;
    // A cancelled dialog returns an empty path and ends silently; only a failed write reaches the
    // message box.
    if (path.isEmpty() || (this->*Write)(path, error) == 1)
        return;
    ZTRP.MessageBoxW(error.c_str(), kTituloExportar, 16);
}
