/*
 * Builds the message box in three stacked parts: a header picture with the icon and title, a white
 * bordered panel with the message, and a bar of three coloured buttons that are all hidden at
 * first. It then copies the main window's caption, icon and header picture. Callers set MsgTexto,
 * MsgTitulo and MsgFlags and call Execute. Prepare turns the flags into the icon, the text
 * alignment and the buttons shown. exec then returns whatever value a button, Enter, Escape or the
 * close box passed to done.
 */
#include "TFZeltoMessageBox_Qt.h"

#include <QColor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TFFormPadrao.h"
#include "TZeltoMessageBoxPresenter.h"
#include "TZeltoPicture_Qt.h"
#include "TZeltoStyle_Qt.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 338;
constexpr int kHeaderHeight = 60;
constexpr int kButtonWidth = 130;
constexpr int kButtonHeight = 40;

const char* const kTextOK = "OK";
const char* const kTextSIM = "SIM";
const char* const kTextNAO = "NÃO";

// Information, and any value that falls through the switch, uses the information picture.
const char* IconPicture(TFZeltoMessageBox_Qt::TIcon Icon) {
    switch (Icon) {
        case TFZeltoMessageBox_Qt::TIcon::Error:
            return TZeltoPicture_Qt::IconError;
        case TFZeltoMessageBox_Qt::TIcon::Question:
            return TZeltoPicture_Qt::IconQuestion;
        case TFZeltoMessageBox_Qt::TIcon::Warning:
            return TZeltoPicture_Qt::IconWarning;
        case TFZeltoMessageBox_Qt::TIcon::Information:
            break;
    }
    return TZeltoPicture_Qt::IconInformation;
}

// The pressed colour is the fill darkened by QColor::darker(125), which divides its brightness by
// 1.25.
QString ButtonStyle(QRgb Fill) {
    const QColor fill = QColor::fromRgb(Fill);
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; border-radius: 3px; }"
               "QPushButton:pressed { background-color: %2; }")
        .arg(fill.name(), fill.darker(125).name());
}

}  // namespace

TFZeltoMessageBox_Qt::TFZeltoMessageBox_Qt(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setFixedSize(kWidth, kHeight);
    TZeltoStyle_Qt::SetBackground(this, TZeltoStyle_Qt::WindowBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MakeHeader());
    // Stretch factor 1 makes the panel take the height left after the 60-pixel header and the
    // button bar.
    layout->addWidget(MakePanel(), 1);
    layout->addWidget(MakeButtonBar());
    TakeMainWindowLook();
}

QWidget* TFZeltoMessageBox_Qt::MakeHeader() {
    headerImgFundo = new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Header), this);
    headerImgFundo->setObjectName(QStringLiteral("headerImgFundo"));
    headerImgFundo->setFixedHeight(kHeaderHeight);

    // An empty path draws nothing until Prepare sets the icon's picture.
    imgMessageIcone = new TZeltoPicture_Qt(QString(), headerImgFundo);
    imgMessageIcone->setObjectName(QStringLiteral("imgMessageIcone"));
    imgMessageIcone->setFixedSize(40, 40);

    lTitulo = new QLabel(headerImgFundo);
    lTitulo->setObjectName(QStringLiteral("lTitulo"));
    TZeltoStyle_Qt::SetLabel(lTitulo, 24, true, TZeltoStyle_Qt::HeaderText, Qt::AlignCenter);
    // A long title is cut at the box's edge rather than widening the box.
    lTitulo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(headerImgFundo);
    // The left margin of 10 plus the 40-pixel icon equals the right margin of 50, so the title is
    // centred on the whole header.
    row->setContentsMargins(10, 10, 50, 10);
    row->setSpacing(0);
    row->addWidget(imgMessageIcone);
    row->addWidget(lTitulo, 1);
    return headerImgFundo;
}

QWidget* TFZeltoMessageBox_Qt::MakePanel() {
    auto* area = new QWidget(this);

    auto* panel = new QWidget(area);
    panel->setObjectName(QStringLiteral("lInfoPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#lInfoPanel { background-color: white; border: 1px solid %1; }")
                             .arg(TZeltoStyle_Qt::Border.name()));

    lInfo = new QLabel(panel);
    lInfo->setObjectName(QStringLiteral("lInfo"));
    TZeltoStyle_Qt::SetLabel(lInfo, 16, false, Qt::black, Qt::AlignCenter);
    lInfo->setWordWrap(true);
    // With Ignored in both directions, a long message wraps inside the panel instead of enlarging
    // it or the fixed-size box.
    lInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(12, 8, 12, 8);
    inside->addWidget(lInfo);
    auto* outside = new QVBoxLayout(area);
    // There is no bottom margin because the button bar's own top margin of 15 gives the gap.
    outside->setContentsMargins(20, 20, 20, 0);
    outside->addWidget(panel);
    return area;
}

QWidget* TFZeltoMessageBox_Qt::MakeButtonBar() {
    lButton = new QWidget(this);
    lButton->setObjectName(QStringLiteral("lButton"));

    bOK = MakeButton("bOK", QString::fromUtf8(kTextOK), 0xFF5393FC, ZMB_RESULT_OK);
    bSIM = MakeButton("bSIM", QString::fromUtf8(kTextSIM), 0xFF7EDE53, ZMB_RESULT_YES);
    bNAO = MakeButton("bNAO", QString::fromUtf8(kTextNAO), 0xFFE24949, ZMB_RESULT_NO);

    auto* row = new QHBoxLayout(lButton);
    row->setContentsMargins(20, 15, 20, 15);
    row->setSpacing(20);
    // The stretches on both sides centre whichever buttons are visible; hidden buttons take no
    // room in the layout.
    row->addStretch(1);
    row->addWidget(bOK);
    row->addWidget(bSIM);
    row->addWidget(bNAO);
    row->addStretch(1);
    return lButton;
}

// Hidden until the flags ask for it. The buttons take no keyboard focus: Enter and Escape are the
// box's own keys, whatever was clicked last.
QPushButton* TFZeltoMessageBox_Qt::MakeButton(const char* Name, const QString& Text, QRgb Fill, int Result) {
    auto* button = new QPushButton(Text, lButton);
    button->setObjectName(QString::fromLatin1(Name));
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setFont(TZeltoStyle_Qt::MonoFont(16, true));
    button->setStyleSheet(ButtonStyle(Fill));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->hide();
    // Result is captured by value, so each button ends exec with its own answer.
    connect(button, &QPushButton::clicked, this, [this, Result] { done(Result); });
    return button;
}

void TFZeltoMessageBox_Qt::TakeMainWindowLook() {
    // Without a main form the box keeps its own title, icon and header picture.
    const TFFormPadrao* main = TFFormPadrao::MainForm();
    if (main == nullptr)
        return;
    setWindowTitle(main->windowTitle());
    setWindowIcon(main->windowIcon());
    // The header picture is copied only when the main form has a child with that object name.
    if (const auto* header = main->findChild<TZeltoPicture_Qt*>(QStringLiteral("headerImgFundo")))
        headerImgFundo->SetPicture(header->Picture());
}

TFZeltoMessageBox_Qt::TIcon TFZeltoMessageBox_Qt::IconOf(int Flags) {
    // The icon kind sits in bits 0xF0. Any value other than the three listed, including 0, gives
    // Information.
    switch (Flags & 0xF0) {
        case ZMB_ICONERROR:
            return TIcon::Error;
        case ZMB_ICONQUESTION:
            return TIcon::Question;
        case ZMB_ICONWARNING:
            return TIcon::Warning;
        default:
            return TIcon::Information;
    }
}

void TFZeltoMessageBox_Qt::Prepare() {
    icon = IconOf(MsgFlags);
    imgMessageIcone->SetPicture(TZeltoPicture_Qt::Resource(IconPicture(icon)));
    lInfo->setAlignment((MsgFlags & ZMB_TEXTLEFT) != 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    lTitulo->setText(MsgTitulo);
    lInfo->setText(MsgTexto);
    // The button kind is the low four bits. Only ZMB_YESNO shows SIM and NÃO; every other value
    // shows OK alone.
    const bool yesNo = (MsgFlags & 0x0F) == ZMB_YESNO;
    bSIM->setVisible(yesNo);
    bNAO->setVisible(yesNo);
    bOK->setVisible(!yesNo);
}

int TFZeltoMessageBox_Qt::Execute() {
    // Prepare runs here rather than in the constructor because the Msg fields are set after
    // construction. A later change to them takes effect only on the next Execute.
    Prepare();
    return exec();
}

void TFZeltoMessageBox_Qt::reject() {
    // The close box and reject() answer ZMB_RESULT_CANCEL instead of QDialog's Rejected value.
    done(ZMB_RESULT_CANCEL);
}

void TFZeltoMessageBox_Qt::keyPressEvent(QKeyEvent* Event) {
    switch (Event->key()) {
        case Qt::Key_Escape:
            done(ZMB_RESULT_CANCEL);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // isVisibleTo checks against the dialog itself. Enter answers YES when the yes/no pair
            // is shown and OK otherwise, never NO.
            done(bSIM->isVisibleTo(this) ? ZMB_RESULT_YES : ZMB_RESULT_OK);
            return;
        default:
            QDialog::keyPressEvent(Event);
    }
}
