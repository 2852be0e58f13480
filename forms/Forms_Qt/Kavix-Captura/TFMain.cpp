#include "TFMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "TCaptureChart.h"
#include "TCaptureReviewPage.h"
#include "TFSplashScreen.h"
#include "TModAppConfig.h"
#include "TZeltoAppConfig.h"
#include "TZeltoClickArea_Qt.h"
#include "TZeltoMemory.h"
#include "TZeltoPicture_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStyle_Qt.h"
#include "TZeltoTextLines_Qt.h"
#include "TZeltoTrace.h"

TFMain* FMain = nullptr;

namespace {

constexpr int kWidth = 700;
constexpr int kHeight = 616;
constexpr int kGrupoCaptura = 3;
constexpr int kFrameMs = 1000 / TFMain::kFramesPerSecond;
constexpr int kButtonRadius = 5;
// The status panel: its padding, and the lines of text it always has room for (a capture's status
// with a wrapped first line and a failure line; a summary with the instruction below it).
constexpr int kPainelPadding = 8;
constexpr int kPainelLinhas = 5;
// The width the status texts wrap at: the window's less the body's margins and the panel's padding.
constexpr int kStatusWidth = kWidth - 2 * 10 - 2 * kPainelPadding;
// Wrapped texts kept by their shape (WrapForPanel).
constexpr qsizetype kWrapsKept = 64;
const QColor kPainelInfo = QColor::fromRgba(0xFF282828);
const QColor kBotaoIcone = QColor::fromRgba(0xFF1F0157);
const QColor kBotaoIniciar = QColor::fromRgba(0xFFBCAA08);
const QColor kBotaoParar = QColor::fromRgba(0xFFD22727);

QFont ArialFont(int PixelSize, bool Bold) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

// A rounded, filled area that acts as a button.
TZeltoClickArea_Qt* MakeButton(QWidget* Parent, const char* Name, const QColor& Fill, int Width, int Height) {
    auto* button = new TZeltoClickArea_Qt(Parent);
    button->setObjectName(QString::fromLatin1(Name));
    button->setFixedSize(Width, Height);
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_StyledBackground);
    button->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border-radius: %3px; }")
                              .arg(button->objectName(), Fill.name(), QString::number(kButtonRadius)));
    return button;
}

TZeltoClickArea_Qt* MakePictureButton(QWidget* Parent, const char* Name, const char* Picture) {
    TZeltoClickArea_Qt* button = MakeButton(Parent, Name, kBotaoIcone, 30, 30);
    auto* picture = new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(Picture), button);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* padding = new QHBoxLayout(button);
    padding->setContentsMargins(5, 5, 5, 5);
    padding->addWidget(picture);
    return button;
}

TZeltoClickArea_Qt* MakeTextButton(QWidget* Parent, const char* Name, const QColor& Fill, const char* Text) {
    TZeltoClickArea_Qt* button = MakeButton(Parent, Name, Fill, 300, 49);
    auto* label = new QLabel(QString::fromUtf8(Text), button);
    label->setFont(ArialFont(16, true));
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* fill = new QHBoxLayout(button);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(label);
    return button;
}

// Words of one line, greedily joined with Separator into lines no wider than Width; a line broken
// after a separator such as " - " ends with its mark (" -"), so that the reader sees it go on. Each
// word is measured once and the joins are summed: measuring is shaping the text, which costs as much
// as drawing it.
void JoinWrapped(const QStringList& Words, const QString& Separator, const QFontMetrics& Metrics, int Width,
                 QStringList& Lines) {
    const QString mark = Separator.trimmed().isEmpty() ? QString() : QLatin1Char(' ') + Separator.trimmed();
    const int separator = Metrics.horizontalAdvance(Separator);
    const int markWidth = mark.isEmpty() ? 0 : Metrics.horizontalAdvance(mark);
    QString line;
    int lineWidth = 0;
    for (qsizetype i = 0; i < Words.size(); i++) {
        const int word = Metrics.horizontalAdvance(Words[i]);
        const int joined = line.isEmpty() ? word : lineWidth + separator + word;
        const bool more = i + 1 < Words.size();
        if (line.isEmpty() || joined + (more ? markWidth : 0) <= Width) {
            line = line.isEmpty() ? Words[i] : line + Separator + Words[i];
            lineWidth = joined;
        } else {
            Lines.append(line + mark);
            line = Words[i];
            lineWidth = word;
        }
    }
    Lines.append(line);
}

std::string Utf8(const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

// A text's lines wrapped to Width: between its " - " separated parts where a line is too wide, and
// between words only where a part alone is; never inside a word, a path or a number.
QString TFMain::Wrapped(const QString& Text, const QFont& Font, int Width) {
    const QFontMetrics metrics(Font);
    QStringList lines;
    for (const QString& line : Text.split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(line) <= Width) {
            lines.append(line);
            continue;
        }
        QStringList parts;
        JoinWrapped(line.split(QStringLiteral(" - ")), QStringLiteral(" - "), metrics, Width, parts);
        for (const QString& part : parts) {
            if (metrics.horizontalAdvance(part) <= Width)
                lines.append(part);
            else
                JoinWrapped(part.split(QLatin1Char(' ')), QStringLiteral(" "), metrics, Width, lines);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

TFMain::TFMain(QWidget* Owner) : TFFormPadrao(Owner), feed(TCaptureChart::Capacity(0)), run(this) {
    FMain = this;
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(MakeInfoPanel());

    controlMain = new QTabWidget(Body());
    controlMain->setObjectName(QStringLiteral("controlMain"));
    controlMain->tabBar()->hide();
    controlMain->setDocumentMode(true);
    tabConectar = MakeSettingsPage();
    tabLeitura = new QWidget();
    tabLeitura->setObjectName(QStringLiteral("tabLeitura"));
    cGraphic = new TCaptureChart(tabLeitura);
    auto* chartLayout = new QVBoxLayout(tabLeitura);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(cGraphic);
    chartLayout->addWidget(MakeStatsPanel());
    controlMain->addTab(tabConectar, QStringLiteral("Conectar"));
    controlMain->addTab(tabLeitura, QStringLiteral("Leitura"));
    tabAnalise = new TCaptureReviewPage();
    controlMain->addTab(tabAnalise, QStringLiteral("Análise"));
    layout->addWidget(controlMain, 1);
    layout->addWidget(MakeButtonBar());

    tRedraw.setSingleShot(true);
    connect(&tRedraw, &QTimer::timeout, this, &TFMain::Redraw);
    lastFrame.start();
    // The status text may be longer than a line: it wraps instead of widening the window.
    setFixedSize(kWidth, kHeight);

    SalvaAlteracoes = 0;
    bAtualizaSerialClick();
    UpdateConfig(1);
    ConnectChanges();
    ShowStoreNotice();
    UpdateStatus();
}

// A settings store that does not work fully is told once, until the first capture.
void TFMain::ShowStoreNotice() {
    TZeltoMemory notice;
    if (ZTCNF != nullptr && ZTCNF->StoreNotice(&notice) == 1)
        aviso = notice.GetText();
}

TFMain::~TFMain() {
    StopIfRunning();
    if (FMain == this)
        FMain = nullptr;
}

QWidget* TFMain::MakeInfoPanel() {
    lPainelInfo = new QWidget(Body());
    lPainelInfo->setObjectName(QStringLiteral("lPainelInfo"));
    lPainelInfo->setAttribute(Qt::WA_StyledBackground);
    lPainelInfo->setStyleSheet(
        QStringLiteral("#lPainelInfo { background-color: %1; border-radius: 5px; }").arg(kPainelInfo.name()));
    // Wrapped here (Wrapped), so that no text changes the panel's size and no line breaks in a word;
    // a new status repaints only its lines that changed.
    lInfoCaptura = new TZeltoTextLines_Qt(lPainelInfo, Qt::AlignHCenter, Qt::white, kPainelInfo);
    lInfoCaptura->setObjectName(QStringLiteral("lInfoCaptura"));
    lInfoCaptura->setFont(ArialFont(14, true));
    lInfoCaptura->setText(QStringLiteral("CONFIGURAR DISPOSITIVO"));
    // One size for every text: a new status never moves the page below.
    lInfoCaptura->setFixedSize(kStatusWidth,
                               QFontMetrics(lInfoCaptura->font()).lineSpacing() * kPainelLinhas);
    lPainelInfo->setFixedHeight(lInfoCaptura->height() + 2 * kPainelPadding);
    auto* fill = new QVBoxLayout(lPainelInfo);
    fill->setContentsMargins(kPainelPadding, kPainelPadding, kPainelPadding, kPainelPadding);
    fill->addWidget(lInfoCaptura);
    return lPainelInfo;
}

// Below the chart: the capture's statistics, refreshed with the status but at most
// kStatsPerSecond times a second, so that they can be read while they change. Three lines high
// whatever the text, so that a new text never lays the chart out again.
TZeltoTextLines_Qt* TFMain::MakeStatsPanel() {
    lEstatisticas = new TZeltoTextLines_Qt(tabLeitura, Qt::AlignLeft | Qt::AlignTop,
                                           tabLeitura->palette().color(QPalette::WindowText),
                                           tabLeitura->palette().color(QPalette::Window));
    lEstatisticas->setObjectName(QStringLiteral("lEstatisticas"));
    lEstatisticas->setFont(ArialFont(12, false));
    lEstatisticas->setFixedSize(kStatusWidth, QFontMetrics(lEstatisticas->font()).lineSpacing() * 3);
    tEstatisticas.setSingleShot(true);
    connect(&tEstatisticas, &QTimer::timeout, this, &TFMain::RefreshStatistics);
    lastStats.start();
    return lEstatisticas;
}

void TFMain::RefreshStatistics() {
    lEstatisticas->setText(WrapForPanel(QString::fromStdString(estatisticas.Text()), lEstatisticas->font()));
    lastStats.restart();
}

// At once when the last refresh is long enough ago (in the frame that shows the status, so that
// both repaint together), otherwise when it will be.
void TFMain::ShowStatistics(const TCaptureStats& Stats) {
    estatisticas = Stats;
    if (tEstatisticas.isActive())
        return;
    constexpr qint64 kStatsMs = 1000 / kStatsPerSecond;
    const qint64 since = lastStats.elapsed();
    if (since >= kStatsMs)
        RefreshStatistics();
    else
        tEstatisticas.start(static_cast<int>(kStatsMs - since));
}

QWidget* TFMain::MakeSettingsPage() {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("tabConectar"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(14);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    edtPortaSerial = new QComboBox(page);
    edtPortaSerial->setObjectName(QStringLiteral("edtPortaSerial"));
    // A port the system does not list (a pseudo-terminal, say) can be typed in.
    edtPortaSerial->setEditable(true);
    edtPortaSerial->setInsertPolicy(QComboBox::NoInsert);
    bAtualizaSerial = MakePictureButton(page, "bAtualizaSerial", TZeltoPicture_Qt::Refresh);
    AddSettingsRow(grid, "Porta Serial:", edtPortaSerial, bAtualizaSerial);

    edtFileSave = new QLineEdit(page);
    edtFileSave->setObjectName(QStringLiteral("edtFileSave"));
    edtFileSave->setReadOnly(true);
    edtFileSave->setFont(TZeltoStyle_Qt::MonoFont(16, false));
    // Beside the output file: where to save, and a saved capture to open for review. Their dialogs
    // are made when opened (MakeFileDialog).
    auto* fileButtons = new QWidget(page);
    Rectangle3 = MakePictureButton(fileButtons, "Rectangle3", TZeltoPicture_Qt::Save);
    bAbrirCaptura = MakePictureButton(fileButtons, "bAbrirCaptura", TZeltoPicture_Qt::Open);
    bAbrirCaptura->setToolTip(QStringLiteral("Abrir uma captura gravada para análise"));
    auto* pair = new QHBoxLayout(fileButtons);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(6);
    pair->addWidget(Rectangle3);
    pair->addWidget(bAbrirCaptura);
    AddSettingsRow(grid, "Arquivo de Saida:", edtFileSave, fileButtons);

    eKavixModelo = new QComboBox(page);
    eKavixModelo->setObjectName(QStringLiteral("eKavixModelo"));
    for (int i = 0; i < TCaptureRun::ModelCount; i++)
        eKavixModelo->addItem(QString::fromUtf8(TCaptureRun::ModelText(i)));
    eKavixModelo->setCurrentIndex(0);
    AddSettingsRow(grid, "Modelo:", eKavixModelo);

    edtTempoAtualiza = new QDoubleSpinBox(page);
    edtTempoAtualiza->setObjectName(QStringLiteral("edtTempoAtualiza"));
    edtTempoAtualiza->setRange(TCapturaConfig::RangeTempo.Min, TCapturaConfig::RangeTempo.Max);
    edtTempoAtualiza->setDecimals(2);
    edtTempoAtualiza->setSuffix(QStringLiteral(" mSegs."));
    edtTempoAtualiza->setValue(500);
    AddSettingsRow(grid, "Tempo Atualização:", edtTempoAtualiza);

    edtQtdLeituras = MakeSpinBox(page, " Leituras", TCapturaConfig::RangeQtdLeituras.Min, INT_MAX);
    edtQtdLeituras->setObjectName(QStringLiteral("edtQtdLeituras"));
    AddSettingsRow(grid, "Qtd. Leituras Exibir:", edtQtdLeituras);

    bLerEntrada1 = new QCheckBox(page);
    bLerEntrada1->setObjectName(QStringLiteral("bLerEntrada1"));
    bLerEntrada1->setChecked(true);
    edtTempoAtualizaDigital1 =
        MakeSpinBox(page, " mSegs.", TCapturaConfig::RangeTempo.Min, TCapturaConfig::RangeTempo.Max);
    edtTempoAtualizaDigital1->setObjectName(QStringLiteral("edtTempoAtualizaDigital1"));
    const int digital = grid->rowCount();
    AddSettingsRow(grid, "Ler Entrada Digital:", bLerEntrada1);
    grid->addWidget(new QLabel(QStringLiteral("Tempo Atualiza:"), page), digital, 2, Qt::AlignRight);
    grid->addWidget(edtTempoAtualizaDigital1, digital, 3);

    bLerTensao = new QCheckBox(page);
    bLerTensao->setObjectName(QStringLiteral("bLerTensao"));
    bLerTensao->setChecked(true);
    bTensaoMaxima = MakeSpinBox(page, " mVolts", 0, TCapturaConfig::RangeTensaoMaxima.Max);
    bTensaoMaxima->setObjectName(QStringLiteral("bTensaoMaxima"));
    const int tensao = grid->rowCount();
    AddSettingsRow(grid, "Ler Tensão:", bLerTensao);
    grid->addWidget(new QLabel(QStringLiteral("Tensão Maxima:"), page), tensao, 2, Qt::AlignRight);
    grid->addWidget(bTensaoMaxima, tensao, 3);

    grid->setRowStretch(grid->rowCount(), 1);
    return page;
}

// One row of the settings page: its label, its control and, at the right, its button.
void TFMain::AddSettingsRow(QGridLayout* Grid, const char* Label, QWidget* Control, QWidget* Button) {
    const int row = Grid->rowCount();
    auto* label = new QLabel(QString::fromUtf8(Label), Control->parentWidget());
    label->setFont(ArialFont(14, false));
    Grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    const bool wide = Button != nullptr || qobject_cast<QCheckBox*>(Control) == nullptr;
    Grid->addWidget(Control, row, 1, 1, wide ? 3 : 1);
    if (Button != nullptr)
        Grid->addWidget(Button, row, 4);
}

QSpinBox* TFMain::MakeSpinBox(QWidget* Page, const char* Unit, int Min, int Max) {
    auto* spin = new QSpinBox(Page);
    spin->setRange(Min, Max);
    spin->setSuffix(QString::fromUtf8(Unit));
    return spin;
}

QWidget* TFMain::MakeButtonBar() {
    auto* bar = new QWidget(Body());
    bar->setObjectName(QStringLiteral("lBotoes"));
    bParar = MakeTextButton(bar, "bParar", kBotaoParar, "PARAR CAPTURA");
    bIniciar = MakeTextButton(bar, "bIniciar", kBotaoIniciar, "INICIAR CAPTURA");
    // In the start button's place while it is hidden.
    bPausar = MakeTextButton(bar, "bPausar", kBotaoIcone, "PAUSAR");
    bVoltar = MakeTextButton(bar, "bVoltar", kBotaoIcone, "VOLTAR");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bParar);
    row->addStretch(1);
    row->addWidget(bIniciar);
    row->addWidget(bPausar);
    row->addWidget(bVoltar);
    connect(bAbrirCaptura, &TZeltoClickArea_Qt::clicked, this, &TFMain::bAbrirCapturaClick);
    connect(bPausar, &TZeltoClickArea_Qt::clicked, this, &TFMain::bPausarClick);
    connect(bVoltar, &TZeltoClickArea_Qt::clicked, this, &TFMain::bVoltarClick);
    connect(bAtualizaSerial, &TZeltoClickArea_Qt::clicked, this, &TFMain::bAtualizaSerialClick);
    connect(Rectangle3, &TZeltoClickArea_Qt::clicked, this, &TFMain::Rectangle3Click);
    connect(bIniciar, &TZeltoClickArea_Qt::clicked, this, &TFMain::bIniciarClick);
    connect(bParar, &TZeltoClickArea_Qt::clicked, this, &TFMain::bPararClick);
    return bar;
}

void TFMain::ConnectChanges() {
    const auto changed = [this] { edtPortaSerialChange(); };
    connect(edtPortaSerial, &QComboBox::currentTextChanged, this, changed);
    connect(edtFileSave, &QLineEdit::textChanged, this, changed);
    connect(eKavixModelo, &QComboBox::currentIndexChanged, this, changed);
    connect(edtTempoAtualiza, &QDoubleSpinBox::valueChanged, this, changed);
    for (QSpinBox* spin : {edtQtdLeituras, edtTempoAtualizaDigital1, bTensaoMaxima})
        connect(spin, &QSpinBox::valueChanged, this, changed);
    for (QCheckBox* check : {bLerEntrada1, bLerTensao})
        connect(check, &QCheckBox::toggled, this, changed);
}

void TFMain::FormCreate() {
    // While the splash is the only window shown, its closing must not end the program.
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    FSplashScreen = new TFSplashScreen(this);
    FSplashScreen->ShowModal();
    delete FSplashScreen;
    FSplashScreen = nullptr;
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
}

void TFMain::bAtualizaSerialClick() {
    ZELTO_FRAME(trace, "TFMain::bAtualizaSerialClick");
    // The list is refilled as a whole: one save for the port it ends on.
    const int salva = SalvaAlteracoes;
    SalvaAlteracoes = 0;
    trace.Run([&] {
        edtPortaSerial->clear();
        TZeltoMemory list;
        if (run.zeltoSerial.GetListPort(&list) == 1 && list.LenFileData > 0) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(list.FileData),
                                                   static_cast<qsizetype>(list.LenFileData));
            edtPortaSerial->addItems(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
            edtPortaSerial->setCurrentIndex(0);
        }
        list.Clear();
    });
    SalvaAlteracoes = salva;
    edtPortaSerialChange();
}

// A file dialog for one choice, deleted after it: a dialog lists and watches its folder for as long as
// it exists, which a capture that runs for hours must not pay for.
QFileDialog* TFMain::MakeFileDialog(const char* Name, QFileDialog::AcceptMode Mode) {
    auto* dialog = new QFileDialog(this);
    dialog->setObjectName(QString::fromLatin1(Name));
    dialog->setAcceptMode(Mode);
    dialog->setNameFilter(QString::fromLatin1(FiltroArquivo));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

void TFMain::Rectangle3Click() {
    fSave = MakeFileDialog("fSave", QFileDialog::AcceptSave);
    const QFileInfo current(edtFileSave->text());
    fSave->setDirectory(current.absolutePath());
    fSave->selectFile(current.fileName());
    if (fSave->exec() == QDialog::Accepted && !fSave->selectedFiles().isEmpty())
        edtFileSave->setText(fSave->selectedFiles().constFirst());
    delete fSave;
    fSave = nullptr;
}

void TFMain::edtPortaSerialChange() {
    if (SalvaAlteracoes == 1)
        UpdateConfig(0);
}

TCapturaConfig TFMain::Settings() const {
    TCapturaConfig settings;
    settings.PortaSerial = Utf8(edtPortaSerial->currentText().trimmed());
    settings.ArquivoOutput = Utf8(edtFileSave->text());
    settings.KavixModelo = std::max(eKavixModelo->currentIndex(), 0);
    settings.TempoAtualiza = static_cast<int32_t>(edtTempoAtualiza->value());
    settings.QtdLeituras = edtQtdLeituras->value();
    settings.LerDigital1 = bLerEntrada1->isChecked() ? 1 : 0;
    settings.TempoAtualizaDigital1 = edtTempoAtualizaDigital1->value();
    settings.LerTensao = bLerTensao->isChecked() ? 1 : 0;
    settings.TensaoMaxima = bTensaoMaxima->value();
    return settings;
}

void TFMain::UpdateConfig(int Load) {
    ZELTO_FRAME(trace, "TFMain::UpdateConfig");
    SalvaAlteracoes = 0;
    trace.Run([&] {
        if (Load == 1) {
            LoadControls();
        } else {
            SaveControls();
        }
    });
    SalvaAlteracoes = 1;
}

void TFMain::LoadControls() {
    TCapturaConfig settings;
    settings.Load(ZTCNF);
    // A saved port that is not listed leaves the selection as it is.
    const int port = edtPortaSerial->findText(QString::fromUtf8(settings.PortaSerial.c_str()));
    if (port >= 0)
        edtPortaSerial->setCurrentIndex(port);
    // No file chosen yet: a new one in the user's documents, shown (and saved once anything changes).
    edtFileSave->setText(settings.ArquivoOutput.empty() ? DefaultOutputFile()
                                                        : QString::fromUtf8(settings.ArquivoOutput.c_str()));
    eKavixModelo->setCurrentIndex(settings.KavixModelo);
    edtTempoAtualiza->setValue(settings.TempoAtualiza);
    edtQtdLeituras->setValue(settings.QtdLeituras);
    bLerEntrada1->setChecked(settings.LerDigital1 != 0);
    edtTempoAtualizaDigital1->setValue(settings.TempoAtualizaDigital1);
    bLerTensao->setChecked(settings.LerTensao != 0);
    bTensaoMaxima->setValue(settings.TensaoMaxima);
}

// The documents folder (XDG_DOCUMENTS_DIR of the user's folders), or the home when it has none, then
// Kavix/ and a name made of the date and time.
QString TFMain::DefaultOutputFile() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder + QStringLiteral("/Kavix/captura-") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".csv");
}

// The default file's Kavix folder is made at the start; any other folder must be there already.
void TFMain::MakeDefaultFolder(const QString& File) {
    const QString folder = QFileInfo(File).absolutePath();
    if (folder == QFileInfo(DefaultOutputFile()).absolutePath())
        QDir().mkpath(folder);
}

void TFMain::SaveControls() {
    if (ZTCNF == nullptr)
        return;
    const TCapturaConfig settings = Settings();
    ZTCNF->SetValueText("PORTA_SERIAL", settings.PortaSerial.c_str());
    ZTCNF->SetValueText("ARQUIVO_OUTPUT", settings.ArquivoOutput.c_str());
    ZTCNF->SetValueInt("KAVIX_MODELO", settings.KavixModelo);
    ZTCNF->SetValueInt("TEMPO_ATUALIZA", settings.TempoAtualiza);
    ZTCNF->SetValueInt("QTD_LEITURAS", settings.QtdLeituras);
    ZTCNF->SetValueInt("LER_DIGITAL1", settings.LerDigital1);
    ZTCNF->SetValueInt("TEMPO_ATUALIZA_DIGITAL1", settings.TempoAtualizaDigital1);
    ZTCNF->SetValueInt("LER_TENSAO", settings.LerTensao);
    ZTCNF->SetValueInt("TENSAO_MAXIMA", settings.TensaoMaxima);
    ZTCNF->SaveConfig(kGrupoCaptura);
}

void TFMain::UpdateStatus() {
    const bool open = run.zeltoSerial.IsOpen() != 0;
    if (analisando) {
        controlMain->setCurrentWidget(tabAnalise);
        // A paused capture keeps telling its status.
        if (!open)
            ShowStatus(tabAnalise->Header());
    } else if (open) {
        controlMain->setCurrentWidget(tabLeitura);
    } else {
        const std::string text = aviso.empty() ? TextoConfigurar : aviso + "\n" + TextoConfigurar;
        ShowStatus(QString::fromUtf8(text.c_str()));
        controlMain->setCurrentWidget(tabConectar);
    }
    bIniciar->setVisible(!open && !analisando);
    bParar->setVisible(open);
    bPausar->setVisible(open);
    bPausar->findChild<QLabel*>()->setText(analisando ? QStringLiteral("CONTINUAR")
                                                      : QStringLiteral("PAUSAR"));
    bVoltar->setVisible(!open && analisando);
    bIniciar->setEnabled(true);
    bParar->setEnabled(true);
}

void TFMain::bIniciarClick() {
    ZELTO_FRAME(trace, "TFMain::bIniciarClick");
    bIniciar->setEnabled(false);
    trace.Run([&] {
        std::string errors;
        MakeDefaultFolder(edtFileSave->text());
        const TCaptureStart started = run.Iniciar(Settings(), errors);
        if (started == TCaptureStart::Started) {
            capturando = true;
            aviso.clear();
            // Until the first reading: the device has not answered yet.
            ShowStatus(QString::fromStdString(run.TextoAguardando()));
        }
        // A failed start has already closed whatever it opened.
        if (started != TCaptureStart::Started && !errors.empty()) {
            const std::string text = std::string(TCaptureRun::TextoFalhaIniciar) + errors;
            ZTRP.MessageBoxW(text.c_str(), TCaptureRun::TituloFalhaIniciar, 16);
        }
    });
    // Also after an exception: the buttons always come back.
    UpdateStatus();
}

void TFMain::bPararClick() {
    run.Parar();
    if (capturando) {
        // The figures at a glance; every statistic stays in the statistics panel.
        aviso = run.ResumoCurto();
        lEstatisticas->setText(
            WrapForPanel(QString::fromStdString(run.Estatisticas.Text()), lEstatisticas->font()));
    }
    capturando = false;
    analisando = false;
    UpdateStatus();
}

void TFMain::bAbrirCapturaClick() {
    const QFileInfo current(edtFileSave->text());
    fOpen = MakeFileDialog("fOpen", QFileDialog::AcceptOpen);
    fOpen->setFileMode(QFileDialog::ExistingFile);
    fOpen->setDirectory(current.absolutePath());
    const bool chosen = fOpen->exec() == QDialog::Accepted && !fOpen->selectedFiles().isEmpty();
    const QString path = chosen ? fOpen->selectedFiles().constFirst() : QString();
    delete fOpen;
    fOpen = nullptr;
    if (chosen)
        OpenReview(path);
}

int TFMain::OpenReview(const QString& Path) {
    std::string error;
    if (tabAnalise->Open(Path, error) == 0) {
        ZTRP.MessageBoxW(error.c_str(), "ABRIR CAPTURA", 16);
        return 0;
    }
    analisando = true;
    UpdateStatus();
    return 1;
}

void TFMain::bVoltarClick() {
    analisando = false;
    UpdateStatus();
}

// The capture's own file, up to the lines written so far (a tenth of a second behind at most),
// reviewed while the capture goes on into it; the live chart goes on too and is shown again on resume.
void TFMain::bPausarClick() {
    if (analisando) {
        bVoltarClick();
        return;
    }
    if (run.ArquivoSaida.LinhasGravadas() == 0) {
        ZTRP.MessageBoxW("Nenhuma leitura gravada ainda para analisar.", "PAUSAR", 64);
        return;
    }
    OpenReview(QString::fromUtf8(run.Config.ArquivoOutput.c_str()));
}

void TFMain::StopIfRunning() {
    if (capturando || run.zeltoSerial.IsOpen() != 0)
        bPararClick();
}

void TFMain::CaptureEndedByItself() {
    // Stopped meanwhile; or the notice is a stopped capture's, come after the next one started (the
    // worker closes the port before it tells, so a port still open is not the end of this capture).
    if (!capturando || run.zeltoSerial.IsOpen() != 0)
        return;
    const std::string why = run.FimInesperado();
    bPararClick();
    const std::string text = why + "\n\nLeituras gravadas no arquivo '" + run.Config.ArquivoOutput +
                             "': " + std::to_string(run.ArquivoSaida.LinhasGravadas()) + ".";
    ZTRP.MessageBoxW(text.c_str(), TituloInterrompida, 16);
}

void TFMain::closeEvent(QCloseEvent* Event) {
    StopIfRunning();
    TFFormPadrao::closeEvent(Event);
}

void TFMain::CaptureStarting(bool LerDigital1, float EscalaGrafico) {
    tRedraw.stop();
    tEstatisticas.stop();
    lEstatisticas->clear();
    const int shown = edtQtdLeituras->value();
    feed.Reset(TCaptureChart::Capacity(shown));
    cGraphic->Start(LerDigital1, EscalaGrafico, shown);
}

void TFMain::CaptureReading(const TCaptureReadingUpdate& Update) {
    if (feed.Push(Update))
        Wake();
}

void TFMain::CaptureWorkerEnded() {
    Wake();
    QMetaObject::invokeMethod(
        this, [this] { CaptureEndedByItself(); }, Qt::QueuedConnection);
}

void TFMain::CaptureStopped() {
    tRedraw.stop();
    tEstatisticas.stop();
    feed.Reset(TCaptureChart::Capacity(edtQtdLeituras->value()));
    cGraphic->Clear();
}

// Any thread: the window thread draws the next frame as soon as the frame rate allows.
void TFMain::Wake() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (tRedraw.isActive())
                return;
            const qint64 since = lastFrame.elapsed();
            tRedraw.start(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
        },
        Qt::QueuedConnection);
}

void TFMain::Redraw() {
    if (!feed.Take(frame))
        return;
    cGraphic->Add(frame);
    ShowStatus(QString::fromStdString(run.StatusText(frame.Status)));
    ShowStatistics(frame.Status.Estatisticas);
    lastFrame.restart();
}

void TFMain::ShowStatus(const QString& Text) {
    status = Text;
    lInfoCaptura->setText(WrapForPanel(Text, lInfoCaptura->font()));
}

// Wrapped breaks a text only where it had a blank, so the wrapped text is the text with some blanks
// made line breaks. Where they go depends on the widths alone, and every digit has the same width:
// texts that differ only in their digits (the same status a reading later) break at the same places,
// found once. Measuring is shaping the text, which costs as much as drawing it.
QString TFMain::WrapForPanel(const QString& Text, const QFont& Font) {
    QString zeros = Text;
    for (QChar& c : zeros) {
        if (c.isDigit())
            c = QLatin1Char('0');
    }
    const QString shape = QString::number(Font.pixelSize()) + QLatin1Char(Font.bold() ? 'b' : 'r') + zeros;
    auto found = wraps.constFind(shape);
    if (found == wraps.constEnd()) {
        // Texts of a new shape are few (a new count of digits); the cache is only ever small.
        if (wraps.size() >= kWrapsKept)
            wraps.clear();
        found = wraps.insert(shape, Wrapped(zeros, Font, kStatusWidth));
    }
    QString wrapped = Text;
    for (qsizetype i = 0; i < wrapped.size() && i < found->size(); i++) {
        if (found->at(i) == QLatin1Char('\n'))
            wrapped[i] = QLatin1Char('\n');
    }
    return wrapped;
}
