// The production server's window: the "Server" settings in a grid, the server's state and counters,
// and one button that starts and stops the server. A stop drains: the status shows how many sessions
// are finishing their pass, and the button comes back once they have. Session threads report every change;
// the window shows the latest counters at most kStatusPerSecond times a second, on its own thread.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>

#include "TFFormPadrao.h"
#include "TZeltoKavixProdServer.h"

class QLabel;
class QTableWidget;
class TZeltoClickArea_Qt;

class TFMain : public TFFormPadrao {
    Q_OBJECT
  public:
    explicit TFMain(QWidget* Owner = nullptr);
    ~TFMain() override;

    static constexpr int kStatusPerSecond = 10;
    static constexpr int kGridRows = 30;
    // The grid's columns ("Parametro", "Valor").
    static constexpr int cConfCol1 = 0;
    static constexpr int cConfCol2 = 1;

    void bMainClick();
    void FormResize();
    // The text of a cell: the name, the value, or empty for any other column.
    QString grdConfGetValue(int Column, int Row) const;
    void RefreshButton();
    // Shows the server's state and counters; window thread only.
    void RefreshStatus();
    // The notification the server calls from any thread: asks the window thread for a RefreshStatus.
    static void NotifyStatus(void* Window);
    // How many times RefreshStatus has run (for the tests of the hand-over).
    uint64_t StatusRefreshes() const { return statusRefreshes; }

    TZeltoKavixProdServer* prodServer;
    QString gridNames[kGridRows];
    QString gridValues[kGridRows];

    QWidget* Layout2;
    QWidget* Rectangle1;
    QLabel* lInfoConex;
    QWidget* Layout1;
    QTableWidget* grdConf;
    QWidget* Layout7;
    TZeltoClickArea_Qt* bMain;
    QLabel* lBInfo;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    QWidget* MakeInfoPanel();
    QWidget* MakeGrid();
    QWidget* MakeButtonBar();
    void FillGrid();
    void ScheduleStatus();
    // While a stop drains: completes it once no session is left or the drain time is over.
    void DrainTick();

    QTimer tStatus;
    QTimer tDrain;
    QElapsedTimer sinceDrain;
    QElapsedTimer sinceStatus;
    std::atomic<bool> statusAsked{false};
    std::atomic<bool> closing{false};
    uint64_t statusRefreshes = 0;
};

extern TFMain* FMain;
