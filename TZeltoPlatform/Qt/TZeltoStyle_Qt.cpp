#include "TZeltoStyle_Qt.h"

#include <QLabel>
#include <QPalette>
#include <QStringList>

QFont TZeltoStyle_Qt::MonoFont(int PixelSize, bool Bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

void TZeltoStyle_Qt::SetLabel(QLabel* Label, int PixelSize, bool Bold, const QColor& Colour,
                              Qt::Alignment Align) {
    Label->setTextFormat(Qt::PlainText);
    Label->setFont(MonoFont(PixelSize, Bold));
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Colour);
    Label->setPalette(palette);
    Label->setAlignment(Align);
}

void TZeltoStyle_Qt::SetBackground(QWidget* Widget, const QColor& Colour) {
    Widget->setAutoFillBackground(true);
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Window, Colour);
    Widget->setPalette(palette);
}
