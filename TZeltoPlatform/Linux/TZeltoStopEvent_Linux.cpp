// Linux side of the stop event: an eventfd counter, readable while above zero.
#include "TZeltoStopEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

TZeltoStopEvent::TZeltoStopEvent() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TZeltoStopEvent::~TZeltoStopEvent() {
    if (fd >= 0)
        close(fd);
}

void TZeltoStopEvent::Signal() {
    const uint64_t one = 1;
    // A full counter (never in practice) still leaves the event readable.
    if (fd >= 0 && write(fd, &one, sizeof(one)) < 0) {
    }
}

void TZeltoStopEvent::Reset() {
    uint64_t count = 0;
    // Non-blocking: reading an event that is not set fails with EAGAIN and changes nothing.
    if (fd >= 0 && read(fd, &count, sizeof(count)) < 0) {
    }
}
