// The capture tool's window: the settings page, the chart page and the buttons that start and stop
// a capture. Every change of a setting is saved at once in the group "Captura". The capture itself
// runs in TCaptureRun; its worker's readings reach this window through a TCaptureFeed and are drawn
// at most kFramesPerSecond times a second.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QHash>
#include <QString>
#include <QTimer>
#include <string>

#include "TCapturaConfig.h"
#include "TCaptureFeed.h"
#include "TCaptureListener.h"
#include "TCaptureRun.h"
#include "TFFormPadrao.h"
#include "TZeltoTextLines_Qt.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFont;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class TCaptureChart;
class TCaptureReviewPage;
class TFSplashScreen;
class TZeltoClickArea_Qt;

class TFMain : public TFFormPadrao, public TCaptureListener {
    Q_OBJECT
  public:
    explicit TFMain(QWidget* Owner = nullptr);
    ~TFMain() override;

    static constexpr int kFramesPerSecond = 30;
    static constexpr int kStatsPerSecond = 4;
    static constexpr const char* TextoConfigurar =
        "Configure os parametros de desejados e clique em 'INICIAR CAPTURA'.";
    static constexpr const char* FiltroArquivo = "Arquivo Texto (*.CSV *.csv)";
    static constexpr const char* TituloInterrompida = "CAPTURA INTERROMPIDA";

    // Shows the splash modally until it closes itself.
    void FormCreate();
    void bAtualizaSerialClick();
    void Rectangle3Click();
    void edtPortaSerialChange();
    void bIniciarClick();
    void bPararClick();
    // Review: a saved capture opened from the settings page, back to the settings; on a running
    // capture, the view paused for review (the capture goes on) and resumed.
    void bAbrirCapturaClick();
    void bVoltarClick();
    void bPausarClick();
    // Shows the saved capture file Path in review mode; 1 on success, otherwise the user is told why.
    int OpenReview(const QString& Path);
    bool Reviewing() const { return analisando; }
    // 1 loads the controls from the settings, 0 saves the controls into them.
    void UpdateConfig(int Load);
    void UpdateStatus();
    // The settings as the controls hold them now.
    TCapturaConfig Settings() const;
    // A capture still running is stopped (the window closing, the program told to end).
    void StopIfRunning();
    // Draws what the worker has handed over since the last frame.
    void Redraw();
    const TCaptureRun& Run() const { return run; }
    // The status text as it stands, before wrapping (the label shows it wrapped).
    const QString& Status() const { return status; }
    // Text's lines no wider than Width in Font, broken between " - " separated parts, else between
    // words.
    static QString Wrapped(const QString& Text, const QFont& Font, int Width);
    // The output file shown while none is chosen: documents folder (else home)/Kavix/captura-<date
    // and time>.csv.
    static QString DefaultOutputFile();

    // TCaptureListener
    void CaptureStarting(bool LerDigital1, float EscalaGrafico) override;
    void CaptureReading(const TCaptureReadingUpdate& Update) override;
    void CaptureWorkerEnded() override;
    void CaptureStopped() override;

    QWidget* lPainelInfo;
    TZeltoTextLines_Qt* lInfoCaptura;
    QTabWidget* controlMain;
    QWidget* tabConectar;
    QWidget* tabLeitura;
    QComboBox* edtPortaSerial;
    TZeltoClickArea_Qt* bAtualizaSerial;
    QLineEdit* edtFileSave;
    TZeltoClickArea_Qt* Rectangle3;
    TZeltoClickArea_Qt* bAbrirCaptura;
    // Only while the operator chooses a file.
    QFileDialog* fOpen = nullptr;
    QFileDialog* fSave = nullptr;
    QComboBox* eKavixModelo;
    QDoubleSpinBox* edtTempoAtualiza;
    QSpinBox* edtQtdLeituras;
    QCheckBox* bLerEntrada1;
    QSpinBox* edtTempoAtualizaDigital1;
    QCheckBox* bLerTensao;
    QSpinBox* bTensaoMaxima;
    TCaptureChart* cGraphic;
    TZeltoTextLines_Qt* lEstatisticas;
    TCaptureReviewPage* tabAnalise;
    TZeltoClickArea_Qt* bIniciar;
    TZeltoClickArea_Qt* bParar;
    TZeltoClickArea_Qt* bPausar;
    TZeltoClickArea_Qt* bVoltar;
    TFSplashScreen* FSplashScreen = nullptr;

    int SalvaAlteracoes = 0;

  protected:
    void closeEvent(QCloseEvent* Event) override;

  private:
    QWidget* MakeInfoPanel();
    TZeltoTextLines_Qt* MakeStatsPanel();
    void ShowStatistics(const TCaptureStats& Stats);
    void RefreshStatistics();
    QWidget* MakeSettingsPage();
    QWidget* MakeButtonBar();
    void AddSettingsRow(QGridLayout* Grid, const char* Label, QWidget* Control, QWidget* Button = nullptr);
    QSpinBox* MakeSpinBox(QWidget* Page, const char* Unit, int Min, int Max);
    void ConnectChanges();
    void ShowStoreNotice();
    void LoadControls();
    static void MakeDefaultFolder(const QString& File);
    QFileDialog* MakeFileDialog(const char* Name, QFileDialog::AcceptMode Mode);
    void SaveControls();
    void Wake();
    void ShowStatus(const QString& Text);
    // Text wrapped to the panels' width in Font, its line breaks found once for each shape of text.
    QString WrapForPanel(const QString& Text, const QFont& Font);
    // The worker ended without a stop (the device went away or never answered): the capture is
    // stopped here and the operator told why.
    void CaptureEndedByItself();

    // From a successful start until the stop.
    bool capturando = false;
    // The review page is shown: a saved file, or the running capture paused.
    bool analisando = false;
    // Shown above the settings page's instruction until the next start: the last capture's summary,
    // or a fault of the settings store.
    std::string aviso;

    TCaptureFeed feed;
    TCaptureFeedBatch frame;
    QTimer tRedraw;
    QElapsedTimer lastFrame;
    QString status;
    // Wrapped texts by their shape (WrapForPanel).
    QHash<QString, QString> wraps;
    // The newest statistics, shown when tEstatisticas runs out.
    TCaptureStats estatisticas;
    QTimer tEstatisticas;
    QElapsedTimer lastStats;
    // Last, so that it goes first: its worker hands readings to the members above.
    TCaptureRun run;
};

extern TFMain* FMain;
