// A stop mark that poll() can wait on: an eventfd that stays readable from Signal until Reset. The
// IP server puts it into every wait of its sockets, so that a stop ends each of them at once.
#pragma once

class TZeltoStopEvent_Linux {
  public:
    TZeltoStopEvent_Linux();
    ~TZeltoStopEvent_Linux();
    TZeltoStopEvent_Linux(const TZeltoStopEvent_Linux&) = delete;
    TZeltoStopEvent_Linux& operator=(const TZeltoStopEvent_Linux&) = delete;

    // Safe from any thread; every wait that holds Handle wakes and keeps waking until Reset.
    void Signal();
    void Reset();
    // The descriptor to poll for reading; -1 when the system gave none (waits then cannot be cut short).
    int Handle() const { return fd; }

  private:
    int fd = -1;
};
