// Presents ZTRP.MessageBoxW's boxes as TFZeltoMessageBox_Qt windows. Registered while it lives: the
// program makes one after its QApplication and before anything may show a message.
#pragma once

#include "TZeltoMessageBoxPresenter.h"

class TZeltoMessageBox_Qt : public TZeltoMessageBoxPresenter {
  public:
    TZeltoMessageBox_Qt();
    ~TZeltoMessageBox_Qt() override;
    TZeltoMessageBox_Qt(const TZeltoMessageBox_Qt&) = delete;
    TZeltoMessageBox_Qt& operator=(const TZeltoMessageBox_Qt&) = delete;

    // The box is a TFZeltoMessageBox_Qt. Widgets exist only on the window thread of a QApplication:
    // anywhere else there is no box.
    void* Create(const char* Text, const char* Title, int Flags) override;
    int ShowModal(void* Box) override;
    void Release(void* Box) override;
};
