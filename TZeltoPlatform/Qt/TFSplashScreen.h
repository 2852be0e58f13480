// The splash: the standard window with the splash picture and a band with the logo; it closes itself
// a second after it is shown.
#pragma once

#include "TFFormPadrao.h"

class QTimer;

class TFSplashScreen : public TFFormPadrao {
    Q_OBJECT
  public:
    explicit TFSplashScreen(QWidget* Owner = nullptr);

    TZeltoPicture_Qt* Image2;
    QWidget* lRodape;
    TZeltoPicture_Qt* imgLogoRodape;
    QTimer* tShow;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    void tShowTimer();
};
