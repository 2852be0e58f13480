/*
 * Opens a non-blocking signalfd for SIGINT, SIGTERM and SIGHUP and watches it with a
 * QSocketNotifier. When the descriptor is readable, Read drains it and emits terminationRequested
 * for the first signal only. If signalfd fails, fd stays -1 and no notifier is made.
 */
#include "TZeltoSignalNotifier_Qt.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

TZeltoSignalNotifier_Qt::TZeltoSignalNotifier_Qt(QObject* Parent) : QObject(Parent) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TZeltoSignalNotifier_Qt::Read);
}

TZeltoSignalNotifier_Qt::~TZeltoSignalNotifier_Qt() {
    // The notifier goes first, so it never watches a descriptor that has already been closed.
    delete notifier;
    if (fd >= 0)
        close(fd);
}

void TZeltoSignalNotifier_Qt::Read() {
    signalfd_siginfo info{};
    // The loop reads until the non-blocking read comes up short, so each wake-up consumes every
    // queued signal.
    while (read(fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        const int number = static_cast<int>(info.ssi_signo);
        // Once the program is ending, a second signal changes nothing.
        if (received != 0)
            continue;
        received = number;
        emit terminationRequested(number);
    }
}
