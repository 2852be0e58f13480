// The text-lines widget: a new text repaints only the lines that changed, and the lines are drawn
// where their alignment puts them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include "TZeltoTextLines_Qt.h"

namespace {

// The regions the widget is asked to paint, from when it is watched.
class PaintSpy : public QObject {
  public:
    explicit PaintSpy(QWidget* Watched) { Watched->installEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(Event)->region();
        return false;
    }
};

// The columns of Image that hold a pixel other than Background, as [first, last]; {-1, -1} when none.
std::pair<int, int> InkColumns(const QImage& Image, QRgb Background) {
    std::pair<int, int> ink{-1, -1};
    for (int x = 0; x < Image.width(); x++) {
        for (int y = 0; y < Image.height(); y++) {
            if (Image.pixel(x, y) != Background) {
                ink.first = ink.first < 0 ? x : ink.first;
                ink.second = x;
                break;
            }
        }
    }
    return ink;
}

}  // namespace

TEST(TZeltoTextLines, ANewTextRepaintsOnlyTheLinesThatChanged) {
    TZeltoTextLines_Qt lines(nullptr, Qt::AlignHCenter, Qt::white, Qt::black);
    const int spacing = QFontMetrics(lines.font()).lineSpacing();
    lines.setFixedSize(400, spacing * 5);
    lines.setText(QStringLiteral("one\ntwo '1'\nthree\nfour '2'"));
    lines.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lines));
    QApplication::processEvents();
    PaintSpy spy(&lines);

    // Four lines centred in five: the block starts half a line down.
    lines.setText(QStringLiteral("one\ntwo '10'\nthree\nfour '2'"));
    QApplication::processEvents();
    const int top = spacing / 2;
    EXPECT_EQ(spy.painted, QRegion(0, top + spacing, 400, spacing));
    EXPECT_EQ(lines.text(), QStringLiteral("one\ntwo '10'\nthree\nfour '2'"));

    // The same text: nothing to paint.
    spy.painted = QRegion();
    lines.setText(lines.text());
    QApplication::processEvents();
    EXPECT_TRUE(spy.painted.isEmpty());

    // Another count of lines moves the block: all of it.
    lines.setText(QStringLiteral("one\ntwo"));
    QApplication::processEvents();
    EXPECT_EQ(spy.painted, QRegion(lines.rect()));
}

TEST(TZeltoTextLines, LinesAreDrawnCentredOrFromTheLeft) {
    for (const Qt::Alignment alignment : {Qt::Alignment(Qt::AlignHCenter), Qt::AlignLeft | Qt::AlignTop}) {
        SCOPED_TRACE(static_cast<int>(alignment));
        TZeltoTextLines_Qt lines(nullptr, alignment, Qt::black, Qt::white);
        lines.setFixedSize(300, QFontMetrics(lines.font()).lineSpacing() * 2);
        lines.setText(QStringLiteral("MMMM"));
        const auto [first, last] = InkColumns(lines.grab().toImage(), QColor(Qt::white).rgb());
        ASSERT_GE(first, 0);
        if (alignment & Qt::AlignHCenter)
            EXPECT_NEAR(first + last, 300, 4) << first << " " << last;
        else
            EXPECT_LE(first, 3);
    }
}
