#include "TFMain.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "TZeltoAppConfig.h"
#include "TZeltoClickArea_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStyle_Qt.h"
#include "TZeltoTrace.h"

TFMain* FMain = nullptr;

namespace {

// The client area below the standard header.
constexpr int kWidth = 700;
constexpr int kHeight = 600;
constexpr int kHeaderHeight = 100;
constexpr int kRadius = 5;
constexpr int kStatusMs = 1000 / TFMain::kStatusPerSecond;
constexpr int kDrainTickMs = 200;
const QColor kPainel = QColor::fromRgba(0xFF282828);
const QColor kBotaoIniciar = QColor::fromRgba(0xFFBCAA08);
const QColor kBotaoParar = QColor::fromRgba(0xFFE51F1F);

// A layout box whose content keeps 5 pixels from its top and bottom (its padding); Margins adds the
// space around it.
QWidget* MakeBox(QWidget* Parent, const char* Name, QBoxLayout*& Inner) {
    auto* box = new QWidget(Parent);
    box->setObjectName(QString::fromLatin1(Name));
    Inner = new QVBoxLayout(box);
    Inner->setContentsMargins(0, 5, 0, 5);
    Inner->setSpacing(0);
    return box;
}

// A white, bold Arial 14 label filling its parent, 10 pixels in from the left and right.
QLabel* MakeFillLabel(QWidget* Parent, const char* Name, const char* Text) {
    auto* label = new QLabel(QString::fromUtf8(Text), Parent);
    label->setObjectName(QString::fromLatin1(Name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(TZeltoStyle_Qt::ArialFont(14, true));
    label->setStyleSheet(QStringLiteral("color: white;"));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* fill = new QHBoxLayout(Parent);
    fill->setContentsMargins(10, 0, 10, 0);
    fill->addWidget(label);
    return label;
}

// Box inside a holder that keeps Left, Top, Right and Bottom pixels around it: the box's margins.
QWidget* Margins(QWidget* Box, int Left, int Top, int Right, int Bottom) {
    auto* holder = new QWidget(Box->parentWidget());
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(Left, Top, Right, Bottom);
    layout->addWidget(Box);
    return holder;
}

QString Number(int32_t Value) {
    return QString::number(Value);
}

QString Text(const char* Value) {
    return QString::fromUtf8(Value != nullptr ? Value : "");
}

}  // namespace

TFMain::TFMain(QWidget* Owner) : TFFormPadrao(Owner), prodServer(new TZeltoKavixProdServer) {
    FMain = this;
    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeInfoPanel());
    layout->addWidget(MakeGrid(), 1);
    layout->addWidget(MakeButtonBar());
    resize(kWidth, kHeaderHeight + kHeight);

    tStatus.setSingleShot(true);
    connect(&tStatus, &QTimer::timeout, this, [this] {
        statusAsked = false;
        RefreshStatus();
    });
    sinceStatus.start();
    tDrain.setInterval(kDrainTickMs);
    connect(&tDrain, &QTimer::timeout, this, &TFMain::DrainTick);

    RefreshButton();
    FillGrid();
    RefreshStatus();
}

TFMain::~TFMain() {
    // Sessions still ending report to a window that is going: they are told not to.
    closing = true;
    delete prodServer;
    prodServer = nullptr;
    if (FMain == this)
        FMain = nullptr;
}

QWidget* TFMain::MakeInfoPanel() {
    QBoxLayout* padding = nullptr;
    Layout2 = MakeBox(Body(), "Layout2", padding);
    Layout2->setFixedHeight(83);
    Rectangle1 = new QWidget(Layout2);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    TZeltoStyle_Qt::SetRoundedFill(Rectangle1, kPainel, kRadius);
    padding->addWidget(Rectangle1);
    lInfoConex = MakeFillLabel(Rectangle1, "lInfoConex", "CONFIGURAR DISPOSITIVO");
    lInfoConex->setWordWrap(true);
    return Margins(Layout2, 20, 10, 20, 10);
}

QWidget* TFMain::MakeGrid() {
    QBoxLayout* padding = nullptr;
    Layout1 = MakeBox(Body(), "Layout1", padding);
    grdConf = new QTableWidget(0, 2, Layout1);
    grdConf->setObjectName(QStringLiteral("grdConf"));
    grdConf->setHorizontalHeaderLabels({QStringLiteral("Parametro"), QStringLiteral("Valor")});
    grdConf->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdConf->setFont(TZeltoStyle_Qt::MonoFont(14, false));
    grdConf->setAlternatingRowColors(true);
    grdConf->setShowGrid(true);
    grdConf->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdConf->setSelectionMode(QAbstractItemView::SingleSelection);
    grdConf->verticalHeader()->hide();
    grdConf->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdConf->verticalHeader()->setDefaultSectionSize(30);
    grdConf->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdConf->horizontalHeader()->setStretchLastSection(false);
    grdConf->setColumnWidth(cConfCol1, 297);
    grdConf->setColumnWidth(cConfCol2, 220);
    // The selected row keeps its colour when the grid loses the focus.
    QPalette palette = grdConf->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    grdConf->setPalette(palette);
    grdConf->installEventFilter(this);
    padding->addWidget(grdConf);
    return Margins(Layout1, 20, 0, 20, 0);
}

QWidget* TFMain::MakeButtonBar() {
    QBoxLayout* padding = nullptr;
    Layout7 = MakeBox(Body(), "Layout7", padding);
    Layout7->setFixedHeight(59);
    bMain = new TZeltoClickArea_Qt(Layout7);
    bMain->setObjectName(QStringLiteral("bMain"));
    bMain->setFixedWidth(335);
    bMain->setCursor(Qt::PointingHandCursor);
    padding->addWidget(bMain, 1, Qt::AlignRight);
    lBInfo = MakeFillLabel(bMain, "lBInfo", "CONFIGURAR DISPOSITIVO");
    connect(bMain, &TZeltoClickArea_Qt::clicked, this, &TFMain::bMainClick);
    return Margins(Layout7, 20, 10, 20, 20);
}

// Row 0 always; the server's settings only when they could be read.
void TFMain::FillGrid() {
    int rows = 1;
    gridNames[0] = QStringLiteral("Log Habilitado");
    gridValues[0] = Text(ZTRP.YesNoText(ZTCNF != nullptr ? ZTCNF->GetValueInt("LOG_Enabled") : 0));
    TZeltoKavixServer& server = prodServer->kavixServer;
    if (server.LoadServerConfig(ZTCNF) == 1) {
        const QString names[] = {"UDP_BIND_Hostname",     "UDP_BIND_Port",     "UDP_BIND_Enabled",
                                 "UDP_REDIRECT_Hostname", "UDP_REDIRECT_Port", "TCP_BIND_Hostname",
                                 "TCP_BIND_Port",         "TCP_BIND_Enabled"};
        const QString values[] = {Text(server.UDP_BIND_Hostname),
                                  Number(server.UDP_BIND_Port),
                                  Text(ZTRP.YesNoText(server.UDP_BIND_Enabled)),
                                  Text(server.UDP_REDIRECT_Hostname),
                                  Number(server.UDP_REDIRECT_Port),
                                  Text(server.TCP_BIND_Hostname),
                                  Number(server.TCP_BIND_Port),
                                  Text(ZTRP.YesNoText(server.TCP_BIND_Enabled))};
        for (const QString& name : names) {
            gridNames[rows] = name;
            gridValues[rows] = values[rows - 1];
            rows++;
        }
    }
    grdConf->setRowCount(rows);
    for (int row = 0; row < rows; row++) {
        for (int column : {cConfCol1, cConfCol2})
            grdConf->setItem(row, column, new QTableWidgetItem(grdConfGetValue(column, row)));
    }
}

QString TFMain::grdConfGetValue(int Column, int Row) const {
    if (Row < 0 || Row >= kGridRows)
        return QString();
    if (Column == cConfCol1)
        return gridNames[Row];
    if (Column == cConfCol2)
        return gridValues[Row];
    return QString();
}

// The window's resize reaches the grid once the layout has placed it: that is when its width is known.
bool TFMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == grdConf && Event->type() == QEvent::Resize)
        FormResize();
    return TFFormPadrao::eventFilter(Watched, Event);
}

void TFMain::FormResize() {
    grdConf->setColumnWidth(cConfCol2, grdConf->width() - (grdConf->columnWidth(cConfCol1) + 30));
}

void TFMain::RefreshButton() {
    const bool running = prodServer->IsRunning() != 0;
    lBInfo->setText(running ? QStringLiteral("PARAR O SERVIDOR") : QStringLiteral("INICIAR O SERVIDOR"));
    TZeltoStyle_Qt::SetRoundedFill(bMain, running ? kBotaoParar : kBotaoIniciar, kRadius);
}

void TFMain::RefreshStatus() {
    statusRefreshes++;
    sinceStatus.restart();
    lInfoConex->setText(QString::fromUtf8(prodServer->StatusText().c_str()));
}

void TFMain::NotifyStatus(void* Window) {
    auto* window = static_cast<TFMain*>(Window);
    if (window->closing || window->statusAsked.exchange(true))
        return;
    QMetaObject::invokeMethod(window, &TFMain::ScheduleStatus, Qt::QueuedConnection);
}

// Window thread: the refresh runs as soon as the last one is kStatusMs old. Every notification
// that arrives before it runs is covered by it, since it reads the counters when it runs.
void TFMain::ScheduleStatus() {
    if (tStatus.isActive())
        return;
    const qint64 since = sinceStatus.elapsed();
    tStatus.start(since >= kStatusMs ? 0 : static_cast<int>(kStatusMs - since));
}

void TFMain::bMainClick() {
    ZELTO_FRAME(trace, "TFMain::bMainClick");
    bMain->setEnabled(false);
    bool draining = false;
    trace.Run([&] {
        std::string message;
        if (prodServer->IsRunning() == 0) {
            if (prodServer->Start(&TFMain::NotifyStatus, this) == 0) {
                message = "Falha ao Iniciar o servidor.";
                // The reason as the server met it, on a line of its own.
                if (!prodServer->StartError().empty())
                    message += "\n" + prodServer->StartError();
            }
        } else {
            // Nothing new is let in; the devices in the middle of a pass finish it, and DrainTick
            // completes the stop.
            prodServer->BeginStop();
            sinceDrain.start();
            tDrain.start();
            draining = true;
        }
        if (!message.empty())
            ZTRP.MessageBoxW(message.c_str(), "", 16);
    });
    // Also after an exception: the state shown is the server's and the button comes back.
    if (draining) {
        // Completes at once when no device is in the middle of a pass.
        DrainTick();
        return;
    }
    RefreshStatus();
    RefreshButton();
    bMain->setEnabled(true);
}

void TFMain::DrainTick() {
    const qint64 limitMs = int64_t{prodServer->kavixServer.SESSION_DrainSeg} * 1000;
    RefreshStatus();
    if (prodServer->SessionsLeft() != 0 && sinceDrain.elapsed() < limitMs)
        return;
    tDrain.stop();
    ZELTO_FRAME(trace, "TFMain::DrainTick");
    trace.Run([&] {
        if (prodServer->Stop() == 0)
            ZTRP.MessageBoxW("Falha ao parar o servidor.", "", 16);
    });
    RefreshStatus();
    RefreshButton();
    bMain->setEnabled(true);
}
