#include "TZeltoTextLines_Qt.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>

TZeltoTextLines_Qt::TZeltoTextLines_Qt(QWidget* Parent, Qt::Alignment Alignment, const QColor& Text,
                                       const QColor& Background)
    : QWidget(Parent), alignment(Alignment), textColour(Text), background(Background) {
    // Every pixel is painted here: the parent is not painted beneath a changed line.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(Unshaped(font()));
    spacing = QFontMetrics(font()).lineSpacing();
}

// Latin text needs no shaping to be drawn right (kerning aside), and shaping is most of what laying a
// line out costs: every font this widget is given draws without it where the script allows.
QFont TZeltoTextLines_Qt::Unshaped(QFont Font) {
    Font.setStyleStrategy(QFont::StyleStrategy(Font.styleStrategy() | QFont::PreferNoShaping));
    return Font;
}

void TZeltoTextLines_Qt::setText(const QString& Text) {
    if (Text == full)
        return;
    full = Text;
    const QStringList parts = Text.isEmpty() ? QStringList() : Text.split(QLatin1Char('\n'));
    if (parts.size() != lines.size()) {
        // The block moves: every line is laid out and drawn again.
        lines.clear();
        for (const QString& part : parts)
            lines.append(MakeLine(part));
        update();
        return;
    }
    for (qsizetype i = 0; i < parts.size(); i++) {
        if (lines[i].text() == parts[i])
            continue;
        // Laid out when drawn, in the painter's font: a layout made beforehand would be made again.
        lines[i].setText(parts[i]);
        update(LineRect(static_cast<int>(i), lines.size()));
    }
}

// The line's alignment is part of its layout: it is drawn at the left edge.
QStaticText TZeltoTextLines_Qt::MakeLine(const QString& Text) const {
    QStaticText line(Text);
    line.setTextFormat(Qt::PlainText);
    QTextOption option((alignment & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    line.setTextOption(option);
    line.setTextWidth(width());
    return line;
}

QRect TZeltoTextLines_Qt::LineRect(int Line, qsizetype Count) const {
    const int top = (alignment & Qt::AlignTop) ? 0 : (height() - static_cast<int>(Count) * spacing) / 2;
    return QRect(0, top + Line * spacing, width(), spacing);
}

void TZeltoTextLines_Qt::paintEvent(QPaintEvent* Event) {
    QPainter painter(this);
    painter.fillRect(Event->rect(), background);
    painter.setPen(textColour);
    painter.setFont(font());
    for (qsizetype i = 0; i < lines.size(); i++) {
        const QRect band = LineRect(static_cast<int>(i), lines.size());
        if (Event->region().intersects(band))
            painter.drawStaticText(band.topLeft(), lines[i]);
    }
}

void TZeltoTextLines_Qt::resizeEvent(QResizeEvent* Event) {
    for (QStaticText& line : lines)
        line.setTextWidth(width());
    QWidget::resizeEvent(Event);
}

void TZeltoTextLines_Qt::changeEvent(QEvent* Event) {
    if (Event->type() == QEvent::FontChange) {
        if ((font().styleStrategy() & QFont::PreferNoShaping) == 0) {
            // Comes back here with the font as it will be drawn.
            setFont(Unshaped(font()));
            return;
        }
        spacing = QFontMetrics(font()).lineSpacing();
        update();
    }
    QWidget::changeEvent(Event);
}
