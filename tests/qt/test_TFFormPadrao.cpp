// The standard window: moved by dragging its header, the title, the logo's address, the close box,
// the modal show and the frameless, centred window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "TFFormPadrao.h"
#include "TZeltoClickArea_Qt.h"
#include "TZeltoPicture_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TestModalAnswer.h"

namespace {

// Sends a mouse event at a screen position to the header, as the window system would.
void Mouse(TFFormPadrao& form, QEvent::Type type, QPoint screen) {
    QWidget* header = form.headerImgFundo;
    // The local point is the screen point less the header's own screen origin, so the two
    // positions the event carries always agree, as they do for a real mouse.
    const QPoint local = screen - header->mapToGlobal(QPoint(0, 0));
    // A move names no button but holds the left one, and a release holds none: the button states
    // Qt gives a left-button drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, screen, button, held, Qt::NoModifier);
    QApplication::sendEvent(header, &event);
}

// A bare Leave on the header, as when the cursor slips off it in the middle of a drag.
void Leave(TFFormPadrao& form) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(form.headerImgFundo, &event);
}

// A shown window at a known place.
class FormPadrao : public testing::Test {
  protected:
    FormPadrao() {
        // Shown, then moved, so each test starts with the window at (100, 100), the origin every
        // expected position below is counted from.
        form.show();
        form.move(100, 100);
    }

    TFFormPadrao form;
};

// Takes the URLs QDesktopServices would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // The handler is invoked by the name Open, so Open must stay a slot; the destructor removes it
    // so no later test reaches a deleted catcher.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;

  public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

}  // namespace

TEST_F(FormPadrao, DraggingTheHeaderMovesTheWindowWithTheCursor) {
    Mouse(form, QEvent::MouseButtonPress, {150, 130});
    Mouse(form, QEvent::MouseMove, {190, 100});
    // The window moves by what the cursor moved since the press: (190, 100) less (150, 130) is
    // (40, -30), so (100, 100) becomes (140, 70); the next move, (-30, 130) from the press, gives
    // (70, 230).
    EXPECT_EQ(form.pos(), QPoint(140, 70));
    Mouse(form, QEvent::MouseMove, {120, 260});
    EXPECT_EQ(form.pos(), QPoint(70, 230));
    // A second press while dragging keeps the first one's reference.
    Mouse(form, QEvent::MouseButtonPress, {120, 260});
    Mouse(form, QEvent::MouseMove, {150, 130});
    EXPECT_EQ(form.pos(), QPoint(100, 100));
}

TEST_F(FormPadrao, ReleaseOrLeavingTheHeaderEndsTheDrag) {
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leave" : "release");
        // Put back at the start of each round, so the release round does not shift the leave
        // round's numbers.
        form.move(100, 100);
        Mouse(form, QEvent::MouseButtonPress, {150, 130});
        Mouse(form, QEvent::MouseMove, {160, 140});
        EXPECT_EQ(form.pos(), QPoint(110, 110));
        if (leave) {
            Leave(form);
        } else {
            Mouse(form, QEvent::MouseButtonRelease, {160, 140});
        }
        Mouse(form, QEvent::MouseMove, {400, 400});
        // The drag has ended, so a move far away leaves the window where it was.
        EXPECT_EQ(form.pos(), QPoint(110, 110));
        // The next drag starts from where the window now is.
        Mouse(form, QEvent::MouseButtonPress, {400, 400});
        Mouse(form, QEvent::MouseMove, {390, 395});
        // Counted from the window's new place: (110, 110) plus (-10, -5) is (100, 105).
        EXPECT_EQ(form.pos(), QPoint(100, 105));
        Mouse(form, QEvent::MouseButtonRelease, {390, 395});
    }
}

TEST(FormPadraoTitle, CaptionApplicationTitleAndLabelAreTheTitleShow) {
    // Set before the form is built, so the three checks below read the title the constructor took.
    ZTRP.myAPP_TitleShow = "Kavix - Servidor Produção - 1.0.1";
    TFFormPadrao form;
    const QString title = QString::fromUtf8("Kavix - Servidor Produção - 1.0.1");
    EXPECT_EQ(form.windowTitle(), title);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), title);
    EXPECT_EQ(form.headerLabelVersion->text(), title);

    const QLabel* label = form.headerLabelVersion;
    EXPECT_TRUE(QFontInfo(label->font()).fixedPitch()) << QFontInfo(label->font()).family().toStdString();
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().pixelSize(), 10);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
}

TEST_F(FormPadrao, LogoOpensTheProductSite) {
    UrlCatcher catcher;
    QTest::mouseClick(form.headerImgLogo, Qt::LeftButton);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral("https://www.zelto.example/kavix")));
    EXPECT_EQ(form.headerImgLogo->cursor().shape(), Qt::PointingHandCursor);
    // Pressing the logo is no drag.
    Mouse(form, QEvent::MouseMove, {300, 300});
    // Had the logo's press begun a drag, this move would have shifted the window.
    EXPECT_EQ(form.pos(), QPoint(100, 100));
}

TEST_F(FormPadrao, CloseBoxClosesTheWindow) {
    EXPECT_EQ(form.haderLayImgClsoe->size(), QSize(34, 30));
    // The padding around the picture belongs to the box too.
    QTest::mouseClick(form.haderLayImgClsoe, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_FALSE(form.isVisible());
}

TEST(FormPadraoModal, ShowModalGivesTheModalResult) {
    const struct {
        std::function<void(TFFormPadrao*)> answer;
        int result;
    } cases[] = {
        {[](TFFormPadrao* f) { f->SetModalResult(6); }, 6},
        {[](TFFormPadrao* f) { f->close(); }, TFFormPadrao::ModalCancel},
        {[](TFFormPadrao* f) { QTest::mouseClick(f->haderLayImgClsoe, Qt::LeftButton); },
         TFFormPadrao::ModalCancel},
    };
    // One form for every case: each ShowModal must work again after the last one hid it.
    TFFormPadrao form;
    for (const auto& c : cases) {
        // The answer runs once the form is modal; a close, by the window system or by the close
        // box, gives ModalCancel.
        TestModalAnswer answer([&](QWidget* modal) {
            EXPECT_EQ(modal, &form);
            c.answer(&form);
        });
        EXPECT_EQ(form.ShowModal(), c.result);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST(FormPadraoShape, FramelessAndCentredOnTheScreen) {
    TFFormPadrao form;
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.size(), QSize(896, 381));
    form.show();
    const QRect screen = form.screen()->availableGeometry();
    // Two pixels of slack for rounding: with 381 rows, the centre cannot fall exactly on the
    // screen's.
    EXPECT_LE((form.geometry().center() - screen.center()).manhattanLength(), 2);
    EXPECT_EQ(form.headerImgFundo->height(), 100);
    EXPECT_EQ(form.headerImgLogo->size(), QSize(128, 60));
    EXPECT_EQ(form.BorderMain->geometry(), form.rect());
    // The border covers the whole form but lets the mouse through to the header and the close box
    // beneath it.
    EXPECT_TRUE(form.BorderMain->testAttribute(Qt::WA_TransparentForMouseEvents));
}

#include "test_TFFormPadrao.moc"
