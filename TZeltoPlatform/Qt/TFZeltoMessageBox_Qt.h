// The programs' message box: a title and an icon in the header, the message on a white panel, and
// "OK" or "SIM" and "NÃO" below. Shown through ZTRP.MessageBoxW (flags and results in
// TZeltoMessageBoxPresenter.h).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class TZeltoPicture_Qt;

class TFZeltoMessageBox_Qt : public QDialog {
    Q_OBJECT
  public:
    // Takes the main window's caption, icon and header picture when there is a main window.
    explicit TFZeltoMessageBox_Qt(QWidget* Owner = nullptr);

    enum class TIcon { Error, Question, Warning, Information };
    static TIcon IconOf(int Flags);

    // Sets the controls from MsgTexto, MsgTitulo and MsgFlags and shows the box modally; the answer.
    int Execute();
    TIcon Icon() const { return icon; }

    QString MsgTexto;
    QString MsgTitulo;
    int MsgFlags = 0;

    TZeltoPicture_Qt* headerImgFundo;
    QLabel* lTitulo;
    TZeltoPicture_Qt* imgMessageIcone;
    QLabel* lInfo;
    QWidget* lButton;
    QPushButton* bOK;
    QPushButton* bSIM;
    QPushButton* bNAO;

  public slots:
    // Escape and the title bar's close box.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* Event) override;

  private:
    QWidget* MakeHeader();
    QWidget* MakePanel();
    QWidget* MakeButtonBar();
    QPushButton* MakeButton(const char* Name, const QString& Text, QRgb Fill, int Result);
    void TakeMainWindowLook();
    void Prepare();

    TIcon icon = TIcon::Information;
};
