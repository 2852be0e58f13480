// Lines of plain text in one font and colour on a plain background, for a text that changes often
// a line or two at a time (a status, running figures). Each line is laid out once for each text it
// shows (QStaticText, when first drawn), and a new text repaints only the lines that changed: the
// lines that stayed are neither laid out nor drawn again. The text is broken into lines at its line breaks
// only; the block of lines is centred vertically (or starts at the top), each line centred or left-aligned.
// The widget paints its whole area itself, so nothing beneath it is painted again either.
#pragma once

#include <QColor>
#include <QList>
#include <QStaticText>
#include <QString>
#include <QWidget>

class TZeltoTextLines_Qt : public QWidget {
  public:
    // Alignment: Qt::AlignHCenter or Qt::AlignLeft, with Qt::AlignTop for a block at the top.
    TZeltoTextLines_Qt(QWidget* Parent, Qt::Alignment Alignment, const QColor& Text,
                       const QColor& Background);

    void setText(const QString& Text);
    QString text() const { return full; }
    void clear() { setText(QString()); }

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

  private:
    // The band of Line, the whole width of the widget, while Count lines are shown.
    QRect LineRect(int Line, qsizetype Count) const;
    QStaticText MakeLine(const QString& Text) const;
    static QFont Unshaped(QFont Font);

    Qt::Alignment alignment;
    QColor textColour;
    QColor background;
    QString full;
    QList<QStaticText> lines;
    // The font's line spacing: asked for once a font, since every question of a font's metrics
    // looks its engine up.
    int spacing = 0;
};
