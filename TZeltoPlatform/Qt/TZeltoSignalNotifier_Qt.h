// SIGINT, SIGTERM and SIGHUP as an event of the window thread: the program blocks them before its
// first thread starts (ZTRP.BlockTerminationSignals), and this reads them from a signalfd watched by the
// event loop, so a window program can end the way its close box ends it. A signal that came before
// the notifier existed is still pending and arrives as soon as the loop runs.
#pragma once

#include <QObject>

class QSocketNotifier;

class TZeltoSignalNotifier_Qt : public QObject {
    Q_OBJECT
  public:
    explicit TZeltoSignalNotifier_Qt(QObject* Parent = nullptr);
    ~TZeltoSignalNotifier_Qt() override;

    bool IsValid() const { return fd >= 0; }
    // The first termination signal taken, 0 before.
    int Received() const { return received; }

  signals:
    void terminationRequested(int Signal);

  private:
    void Read();

    int fd = -1;
    int received = 0;
    QSocketNotifier* notifier = nullptr;
};
