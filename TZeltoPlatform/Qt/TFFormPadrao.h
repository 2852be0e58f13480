// The standard borderless window of both programs: a header picture across the top that also moves
// the window, the product logo, the title and a close box. Main windows and the splash derive from it
// and put their own controls into Body().
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdint>

class QEventLoop;
class QLabel;
class TZeltoClickArea_Qt;
class TZeltoPicture_Qt;

class TFFormPadrao : public QWidget {
    Q_OBJECT
  public:
    explicit TFFormPadrao(QWidget* Owner = nullptr);
    ~TFFormPadrao() override;

    // Where the logo leads. The maker replaces this placeholder with the product's real page.
    static constexpr const char* ProductSite = "https://www.zelto.example/kavix";

    // The first standard window made and still alive: the one a message box takes its look from.
    static TFFormPadrao* MainForm();

    // The modal result of a window closed without one.
    static constexpr int ModalCancel = 2;

    // Shows the window modally and waits until it closes; the modal result.
    virtual int ShowModal();
    // Ends a modal show with Result (closes the window).
    void SetModalResult(int Result);
    int ModalResult() const { return modalResult; }

    QWidget* Body() const { return body; }

    TZeltoPicture_Qt* headerImgFundo;
    TZeltoPicture_Qt* headerImgLogo;
    QWidget* headerLayoutVersaoClose;
    QLabel* headerLabelVersion;
    TZeltoClickArea_Qt* haderLayImgClsoe;
    TZeltoPicture_Qt* imgHeaderClose;
    QWidget* BorderMain;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

    void headerImgFundoMouseDown(const QPoint& Screen);
    void headerImgFundoMouseMove(const QPoint& Screen);
    // Mouse up and mouse leave alike.
    void headerImgFundoMouseUp();
    void headerImgLogoClick();
    void haderLayImgClsoeClick();

    uint8_t Dragging = 0;
    QPoint DragCursor;
    int DragLeft = 0;
    int DragTop = 0;

  private:
    QWidget* MakeHeader();
    QWidget* MakeVersionAndClose(QWidget* Header);
    void CentreOnScreen();

    QWidget* body;
    QEventLoop* modalLoop = nullptr;
    int modalResult = 0;
    bool centred = false;
};
