// Test helper: clicks a control whose handler may show a message box, and answers the box with Enter
// as an operator would.
#pragma once

#include <QTest>

#include "TFZeltoMessageBox_Qt.h"
#include "TZeltoRotPadroes.h"
#include "TestModalAnswer.h"

// The text of the message box the click brought up ("" when none came).
inline QString ClickAndReadMessageBox(QWidget* Control) {
    QString text;
    TestModalAnswer answer([&](QWidget*) {
        if (ZTRP.ListMessageBox.Count != 1)
            return;
        auto* box = static_cast<TFZeltoMessageBox_Qt*>(ZTRP.ListMessageBox.GetItem(0));
        text = box->lInfo->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(Control, Qt::LeftButton);
    return text;
}
