/*
 * Registers itself with ZTRP as the message box presenter for its lifetime and unregisters when
 * destroyed. Create builds a box from UTF-8 texts and returns it as an opaque pointer. ShowModal
 * runs that box and Release deletes it.
 */
#include "TZeltoMessageBox_Qt.h"

#include <QApplication>
#include <QThread>

#include "TFZeltoMessageBox_Qt.h"
#include "TZeltoRotPadroes.h"

TZeltoMessageBox_Qt::TZeltoMessageBox_Qt() {
    ZTRP.SetMessageBoxPresenter(this);
}

TZeltoMessageBox_Qt::~TZeltoMessageBox_Qt() {
    ZTRP.SetMessageBoxPresenter(nullptr);
}

void* TZeltoMessageBox_Qt::Create(const char* Text, const char* Title, int Flags) {
    const QCoreApplication* app = QCoreApplication::instance();
    // There is no box without a QApplication (a bare QCoreApplication included), and none on any
    // thread other than the application's.
    if (qobject_cast<const QApplication*>(app) == nullptr || QThread::currentThread() != app->thread())
        return nullptr;
    auto* box = new TFZeltoMessageBox_Qt;
    box->MsgTexto = QString::fromUtf8(Text);
    box->MsgTitulo = QString::fromUtf8(Title);
    box->MsgFlags = Flags;
    return box;
}

int TZeltoMessageBox_Qt::ShowModal(void* Box) {
    return static_cast<TFZeltoMessageBox_Qt*>(Box)->Execute();
}

void TZeltoMessageBox_Qt::Release(void* Box) {
    delete static_cast<TFZeltoMessageBox_Qt*>(Box);
}
