// The pseudo-terminal the simulated device sits on: the simulator keeps the master side, the PC side
// (a test, the capture tool, a shell) opens the slave side by its path.
#pragma once

#include <string>

class TSimTerminal {
  public:
    TSimTerminal() = default;
    ~TSimTerminal();
    TSimTerminal(const TSimTerminal&) = delete;
    TSimTerminal& operator=(const TSimTerminal&) = delete;

    // A new pseudo-terminal with a raw slave side (bytes pass unchanged, nothing echoes back).
    bool Create(std::string& Error);
    // Makes Path a symbolic link to the slave side; an existing link there is replaced, anything
    // else is left alone and refused. The link is removed again by the destructor.
    bool Link(const std::string& Path, std::string& Error);
    // The simulator holds the slave side open until the PC has spoken, so that the line does not
    // count as hung up before anyone opened it. After this, a hang-up means the PC closed the port.
    void ReleaseSlave();
    // Opens the slave side again after the PC closed it, so that the line is no longer hung up until
    // the next opening; what the PC had not read yet is dropped. True also when the PC has already
    // opened the port again (which keeps others out).
    bool HoldSlave(std::string& Error);

    int Master() const { return master; }
    bool SlaveReleased() const { return slave < 0; }
    const std::string& SlavePath() const { return slavePath; }

  private:
    int master = -1;
    int slave = -1;
    std::string slavePath;
    std::string linkPath;
};
