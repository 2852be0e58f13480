// The look the shell's windows share: their letters and colours.
#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

class TZeltoStyle_Qt {
  public:
    // The windows were drawn for Consolas; where it is missing, the first monospace font the machine
    // has (DejaVu Sans Mono on Debian). Sizes are pixels, as the windows' layouts are.
    static QFont MonoFont(int PixelSize, bool Bold);

    // The Arial of the main windows' panels and buttons (a metric-compatible sans where it is missing).
    static QFont ArialFont(int PixelSize, bool Bold);
    // Fills a plain widget with Colour, its corners rounded by Radius pixels, without an outline.
    static void SetRoundedFill(QWidget* Widget, const QColor& Colour, int Radius);

    // A label that shows its text as given (never as markup) in these letters and this colour.
    static void SetLabel(QLabel* Label, int PixelSize, bool Bold, const QColor& Colour, Qt::Alignment Align);
    // Fills the widget's background with Colour.
    static void SetBackground(QWidget* Widget, const QColor& Colour);

    static inline const QColor HeaderText{Qt::white};
    static inline const QColor Border{0x37, 0x47, 0x4F};
    static inline const QColor WindowBackground{0xEC, 0xEF, 0xF1};
};
