// A plain area that reports a click: a left press and release inside it, as a button would.
#pragma once

#include <QWidget>

class TZeltoClickArea_Qt : public QWidget {
    Q_OBJECT
  public:
    explicit TZeltoClickArea_Qt(QWidget* Parent = nullptr);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
};
