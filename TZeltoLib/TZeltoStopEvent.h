// A stop mark that poll() can wait on, readable from Signal until Reset (on Linux an eventfd:
// TZeltoPlatform/Linux/TZeltoStopEvent_Linux.cpp). The IP server puts it into every wait of its
// sockets, so that a stop ends each of them at once.
#pragma once

class TZeltoStopEvent {
  public:
    TZeltoStopEvent();
    ~TZeltoStopEvent();
    TZeltoStopEvent(const TZeltoStopEvent&) = delete;
    TZeltoStopEvent& operator=(const TZeltoStopEvent&) = delete;

    // Safe from any thread; every wait that holds Handle wakes and keeps waking until Reset.
    void Signal();
    void Reset();
    // The descriptor to poll for reading; -1 when the system gave none (waits then cannot be cut short).
    int Handle() const { return fd; }

  private:
    int fd = -1;
};
