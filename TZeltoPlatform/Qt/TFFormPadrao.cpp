/*
 * Builds the standard borderless window: a fixed-height header picture holding the logo, the close
 * box and the title above a stretching body, with a one-pixel frame kept on top of everything.
 * Mouse events on the header picture are routed through eventFilter to drag the window by the
 * distance the cursor moved since the press. ShowModal runs a nested event loop that hideEvent
 * ends. closeEvent turns an unset result into ModalCancel, so SetModalResult must store its result
 * before it closes the window.
 */
#include "TFFormPadrao.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "TZeltoClickArea_Qt.h"
#include "TZeltoPicture_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TZeltoStyle_Qt.h"

namespace {

// Set by a constructor only while empty and cleared only by that window's destructor, so once the
// first window dies, the next one constructed takes its place, not one already alive.
TFFormPadrao* gMainForm = nullptr;

// The size given at construction; the first show centres whatever size the window has by then.
constexpr int kDesignWidth = 896;
constexpr int kDesignHeight = 381;
constexpr int kHeaderHeight = 100;

// The window's one-pixel frame, drawn above everything and never in the way of the mouse.
class TBorder : public QWidget {
  public:
    // The frame covers the whole window (see resizeEvent), so without this it would swallow every
    // click meant for the header and body.
    explicit TBorder(QWidget* Parent) : QWidget(Parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(TZeltoStyle_Qt::Border);
        // With a one-pixel pen the full rect would put the right and bottom lines just outside the
        // widget; for 896x381 the lines fall on columns 0 and 895 and rows 0 and 380.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QPoint ScreenPosition(QEvent* Event) {
    // Screen coordinates, because local ones shift as the window moves under the cursor during a
    // drag.
    return static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
}

}  // namespace

TFFormPadrao::TFFormPadrao(QWidget* Owner) : QWidget(Owner, Qt::Window | Qt::FramelessWindowHint) {
    if (gMainForm == nullptr)
        gMainForm = this;
    TZeltoStyle_Qt::SetBackground(this, TZeltoStyle_Qt::WindowBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeHeader());
    body = new QWidget(this);
    body->setObjectName(QStringLiteral("Body"));
    layout->addWidget(body, 1);

    // Kept out of the layout and made last so it stacks above the header and body; resizeEvent
    // sizes it.
    BorderMain = new TBorder(this);
    BorderMain->setObjectName(QStringLiteral("BorderMain"));

    const QString caption = QString::fromUtf8(ZTRP.myAPP_TitleShow);
    setWindowTitle(caption);
    QGuiApplication::setApplicationDisplayName(caption);
    // headerLabelVersion exists only after MakeHeader has run above, so this must follow it.
    headerLabelVersion->setText(caption);
    resize(kDesignWidth, kDesignHeight);
}

TFFormPadrao::~TFFormPadrao() {
    if (gMainForm == this)
        gMainForm = nullptr;
}

TFFormPadrao* TFFormPadrao::MainForm() {
    return gMainForm;
}

QWidget* TFFormPadrao::MakeHeader() {
    headerImgFundo = new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Header), this);
    headerImgFundo->setObjectName(QStringLiteral("headerImgFundo"));
    headerImgFundo->setFixedHeight(kHeaderHeight);
    // Sends the header's mouse events to eventFilter, which drives the drag.
    headerImgFundo->installEventFilter(this);

    headerImgLogo = new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Logo), headerImgFundo);
    headerImgLogo->setObjectName(QStringLiteral("headerImgLogo"));
    headerImgLogo->setFixedSize(128, 60);
    headerImgLogo->setCursor(Qt::PointingHandCursor);
    connect(headerImgLogo, &TZeltoClickArea_Qt::clicked, this, &TFFormPadrao::headerImgLogoClick);

    // The logo's margins: 20 left, above and below, 10 before the rest of the header.
    auto* row = new QHBoxLayout(headerImgFundo);
    row->setContentsMargins(20, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(headerImgLogo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addSpacing(10);
    row->addWidget(MakeVersionAndClose(headerImgFundo), 1);
    return headerImgFundo;
}

// The right part of the header: the close box at its top right, the title at its bottom.
QWidget* TFFormPadrao::MakeVersionAndClose(QWidget* Header) {
    headerLayoutVersaoClose = new QWidget(Header);
    headerLayoutVersaoClose->setObjectName(QStringLiteral("headerLayoutVersaoClose"));

    haderLayImgClsoe = new TZeltoClickArea_Qt(headerLayoutVersaoClose);
    haderLayImgClsoe->setObjectName(QStringLiteral("haderLayImgClsoe"));
    haderLayImgClsoe->setFixedSize(34, 30);
    haderLayImgClsoe->setCursor(Qt::PointingHandCursor);
    connect(haderLayImgClsoe, &TZeltoClickArea_Qt::clicked, this, &TFFormPadrao::haderLayImgClsoeClick);
    imgHeaderClose =
        new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Close), haderLayImgClsoe);
    imgHeaderClose->setObjectName(QStringLiteral("imgHeaderClose"));
    imgHeaderClose->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* padding = new QHBoxLayout(haderLayImgClsoe);
    padding->setContentsMargins(8, 6, 8, 6);
    padding->addWidget(imgHeaderClose);

    headerLabelVersion = new QLabel(headerLayoutVersaoClose);
    headerLabelVersion->setObjectName(QStringLiteral("headerLabelVersion"));
    TZeltoStyle_Qt::SetLabel(headerLabelVersion, 10, true, TZeltoStyle_Qt::HeaderText,
                             Qt::AlignRight | Qt::AlignBottom);
    headerLabelVersion->setContentsMargins(0, 0, 10, 8);

    auto* column = new QVBoxLayout(headerLayoutVersaoClose);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(haderLayImgClsoe, 0, Qt::AlignRight | Qt::AlignTop);
    column->addStretch(1);
    column->addWidget(headerLabelVersion);
    return headerLayoutVersaoClose;
}

int TFFormPadrao::ShowModal() {
    // Cleared so closeEvent can tell whether SetModalResult chose a result.
    modalResult = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    modalLoop = &loop;
    // If show left the window hidden, no hideEvent would quit the loop, and exec would never
    // return.
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    // Cleared so a later hide outside a modal show does not reach a loop that no longer exists.
    modalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    return modalResult;
}

void TFFormPadrao::SetModalResult(int Result) {
    modalResult = Result;
    // Closing hides the window, and the hide ends a running modal loop; a Result of 0 is read as
    // none and becomes ModalCancel.
    close();
}

bool TFFormPadrao::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == headerImgFundo) {
        switch (Event->type()) {
            case QEvent::MouseButtonPress:
                headerImgFundoMouseDown(ScreenPosition(Event));
                break;
            case QEvent::MouseMove:
                headerImgFundoMouseMove(ScreenPosition(Event));
                break;
            case QEvent::MouseButtonRelease:
            // Leaving the header ends the drag just as a release does.
            case QEvent::Leave:
                headerImgFundoMouseUp();
                break;
            default:
                break;
        }
    }
    // The events are only observed, never consumed, so the header still gets them.
    return QWidget::eventFilter(Watched, Event);
}

void TFFormPadrao::headerImgFundoMouseDown(const QPoint& Screen) {
    // A second press during a drag keeps the first anchor.
    if (Dragging != 0)
        return;
    DragCursor = Screen;
    DragLeft = x();
    DragTop = y();
    Dragging = 1;
}

// The window follows the cursor by the distance it has moved since the press.
void TFFormPadrao::headerImgFundoMouseMove(const QPoint& Screen) {
    if (Dragging == 0)
        return;
    // Pressed at (500,300) with the window at (100,50), a move to (520,290) places it at (120,40).
    move(Screen.x() + DragLeft - DragCursor.x(), Screen.y() + DragTop - DragCursor.y());
}

void TFFormPadrao::headerImgFundoMouseUp() {
    Dragging = 0;
}

void TFFormPadrao::headerImgLogoClick() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(ProductSite)));
}

void TFFormPadrao::haderLayImgClsoeClick() {
    close();
}

void TFFormPadrao::showEvent(QShowEvent* Event) {
    // Centred only at the first show, so a window hidden and shown again keeps the place it was
    // dragged to.
    if (!centred) {
        CentreOnScreen();
        centred = true;
    }
    // Raised again so the frame stays above controls added to the body after construction.
    BorderMain->raise();
    QWidget::showEvent(Event);
}

void TFFormPadrao::hideEvent(QHideEvent* Event) {
    if (modalLoop != nullptr)
        modalLoop->quit();
    QWidget::hideEvent(Event);
}

void TFFormPadrao::closeEvent(QCloseEvent* Event) {
    // A window closed by its close box still has 0 here and so returns 2.
    if (modalResult == 0)
        modalResult = ModalCancel;
    QWidget::closeEvent(Event);
}

void TFFormPadrao::resizeEvent(QResizeEvent* Event) {
    BorderMain->setGeometry(rect());
    BorderMain->raise();
    QWidget::resizeEvent(Event);
}

void TFFormPadrao::CentreOnScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // On an area of 1920x1040 at (0,0), a 896x381 window goes to (512,329), the half pixel dropped
    // by integer division.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}
