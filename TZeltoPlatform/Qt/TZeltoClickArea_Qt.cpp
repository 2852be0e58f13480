#include "TZeltoClickArea_Qt.h"

#include <QMouseEvent>

TZeltoClickArea_Qt::TZeltoClickArea_Qt(QWidget* Parent) : QWidget(Parent) {}

void TZeltoClickArea_Qt::mousePressEvent(QMouseEvent* Event) {
    // Taking the press is what makes the release come back here.
    Event->setAccepted(Event->button() == Qt::LeftButton);
}

void TZeltoClickArea_Qt::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        emit clicked();
}
