// The programs' application object. Qt does not carry an exception through its event loop: one
// thrown by an event handler (a click, a timer, a queued call) is caught here instead, every event
// loop is left, and Exec hands the exception on to the program's entry, which reports it and still
// runs shutdown.
#pragma once

#include <QApplication>
#include <exception>

class TZeltoApplication_Qt : public QApplication {
    Q_OBJECT
  public:
    TZeltoApplication_Qt(int& argc, char** argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
    // The message loop; rethrows an exception that escaped an event handler.
    static void Exec();

  private:
    static void RethrowEscaped();

    std::exception_ptr escaped;
};
