/*
 * Builds the splash window on the standard form's body: a picture above a fixed 70-pixel band that
 * holds the logo at its right edge, plus a single-shot timer. Each show starts the timer, and its
 * timeout closes the window, so the splash closes kShowMs after it appears.
 */
#include "TFSplashScreen.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "TZeltoPicture_Qt.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 500;
constexpr int kBandHeight = 70;
// What the window toolkit's timer did when given no interval of its own.
constexpr int kShowMs = 1000;

}  // namespace

TFSplashScreen::TFSplashScreen(QWidget* Owner) : TFFormPadrao(Owner) {
    Image2 = new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Splash), Body());
    Image2->setObjectName(QStringLiteral("Image2"));

    lRodape = new QWidget(Body());
    lRodape->setObjectName(QStringLiteral("lRodape"));
    lRodape->setFixedHeight(kBandHeight);
    lRodape->setAttribute(Qt::WA_StyledBackground);
    lRodape->setStyleSheet(QStringLiteral("#lRodape { background-color: #0A2540; }"));
    imgLogoRodape = new TZeltoPicture_Qt(TZeltoPicture_Qt::Resource(TZeltoPicture_Qt::Logo), lRodape);
    imgLogoRodape->setObjectName(QStringLiteral("imgLogoRodape"));
    imgLogoRodape->setFixedSize(107, 50);
    auto* band = new QHBoxLayout(lRodape);
    band->setContentsMargins(0, 10, 20, 10);
    // The stretch before the logo pushes it to the band's right edge, where the right margin of 20
    // keeps it off the border.
    band->addStretch(1);
    band->addWidget(imgLogoRodape);

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch factor 1 gives the picture all the height the fixed band leaves over.
    layout->addWidget(Image2, 1);
    layout->addWidget(lRodape);

    tShow = new QTimer(this);
    tShow->setObjectName(QStringLiteral("tShow"));
    tShow->setInterval(kShowMs);
    // Single-shot, so the window closes once per show; start() on a running timer begins the
    // interval again.
    tShow->setSingleShot(true);
    connect(tShow, &QTimer::timeout, this, &TFSplashScreen::tShowTimer);

    resize(kWidth, kHeight);
}

void TFSplashScreen::showEvent(QShowEvent* Event) {
    TFFormPadrao::showEvent(Event);
    tShow->start();
}

void TFSplashScreen::tShowTimer() {
    close();
}
