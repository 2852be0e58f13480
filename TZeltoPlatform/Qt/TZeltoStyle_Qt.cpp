/*
 * Static helpers that build the shell's fonts and apply its colours. SetLabel and SetBackground
 * work through the widget's palette. SetRoundedFill works through a style sheet keyed on the
 * widget's object name, so the name must be set before the call.
 */
#include "TZeltoStyle_Qt.h"

#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QWidget>

QFont TZeltoStyle_Qt::MonoFont(int PixelSize, bool Bold) {
    QFont font;
    // These families are tried in order, and the Monospace style hint covers machines that have
    // none of them.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

QFont TZeltoStyle_Qt::ArialFont(int PixelSize, bool Bold) {
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

void TZeltoStyle_Qt::SetRoundedFill(QWidget* Widget, const QColor& Colour, int Radius) {
    // A plain QWidget paints a style-sheet background only with WA_StyledBackground set.
    Widget->setAttribute(Qt::WA_StyledBackground);
    // The #name selector limits the rule to this widget, so child widgets keep their own look. A
    // name given after this call no longer matches.
    Widget->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border: none; border-radius: %3px; }")
                              .arg(Widget->objectName(), Colour.name(), QString::number(Radius)));
}

void TZeltoStyle_Qt::SetLabel(QLabel* Label, int PixelSize, bool Bold, const QColor& Colour,
                              Qt::Alignment Align) {
    Label->setTextFormat(Qt::PlainText);
    Label->setFont(MonoFont(PixelSize, Bold));
    // The palette is copied, changed and set back, so the label's other colour roles are left as
    // they were.
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Colour);
    Label->setPalette(palette);
    Label->setAlignment(Align);
}

void TZeltoStyle_Qt::SetBackground(QWidget* Widget, const QColor& Colour) {
    // Without autoFillBackground, the Window colour set below would never be painted.
    Widget->setAutoFillBackground(true);
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Window, Colour);
    Widget->setPalette(palette);
}
