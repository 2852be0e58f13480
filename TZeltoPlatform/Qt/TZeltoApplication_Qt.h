// The programs' application object. Qt does not carry an exception through its event loop: one
// thrown by an event handler (a click, a timer, a queued call) is caught here instead, every event
// loop is left, and Exec hands the exception on to the program's entry, which reports it and still
// runs shutdown.
#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>

struct TZeltoAppIdentity;

class TZeltoApplication_Qt : public QApplication {
    Q_OBJECT
  public:
    TZeltoApplication_Qt(int& argc, char** argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
    // The message loop; rethrows an exception that escaped an event handler.
    static void Exec();
    // A window program's whole run: without a display it prints NoDisplayText (which must live for
    // the whole program) and returns 1 before start-up; else the termination signals are blocked
    // before any thread exists, start-up runs, Windows(argc, argv) (which makes this object and calls
    // Exec) runs guarded, so that an exception escaping it is reported and shutdown still runs.
    // The exit code: 0, or 1 without a display or after an exception.
    static int RunProgram(int argc, char** argv, const TZeltoAppIdentity& Identity, const char* NoDisplayText,
                          void (*Windows)(int, char**));

    // Qt's own Portuguese (Brazil) texts for its standard dialogs and buttons, from the translations
    // Qt is installed with; false when they are not there (the texts then stay English).
    static bool LoadTranslations(QTranslator& Translator);

  private:
    static int RunGuarded(int argc, char** argv, void (*Windows)(int, char**));
    static void RethrowEscaped();

    std::exception_ptr escaped;
    QTranslator translator;
};
