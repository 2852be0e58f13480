// The system side of an IP endpoint: one BSD socket (IPv4, TCP or UDP) and the system calls on it,
// built for Linux in TZeltoPlatform/Linux/TZeltoConexIP_Linux.cpp. Every socket is close-on-exec, a send
// never raises SIGPIPE, and every wait is one poll() that also watches the owner's stop event, so that a
// server can end any wait of its threads at once.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "TZeltoThread.h"

// Socket types of SocketType.
constexpr int CONEXIP_TCP = 1;
constexpr int CONEXIP_UDP = 2;
// The most a read offers to take at once, whatever the system says is waiting.
constexpr uint32_t CONEXIP_DEFAULT_MAX_READ = 64 * 1024;

class TZeltoTrace;

class TZeltoConexIPPlatform {
  public:
    TZeltoConexIPPlatform();
    // Does not close the socket: the portable class does that.
    ~TZeltoConexIPPlatform();
    TZeltoConexIPPlatform(const TZeltoConexIPPlatform&) = delete;
    TZeltoConexIPPlatform& operator=(const TZeltoConexIPPlatform&) = delete;

    // Creates the socket (close-on-exec) and fills addrIP from the dotted text and the port.
    int CreateSocket_Platform(int SocketType, const char* myIP_IPV4, int myIP_Port, int UseBroadcast);
    // Binds socketHandle to addrIP; a TCP socket then listens (backlog SOMAXCONN), once.
    int Bind_Platform();
    // The port the socket is bound to (the one the system chose when bound to port 0); 0 when it is
    // not bound.
    int BoundPort_Platform() const;
    // Closes the socket; always 1.
    int Disconnect_Platform();
    // TCP: waits for a client (or the stop event) and accepts it, with its dotted address in
    // RetIP_IPV4 (18 bytes). UDP: hands out a descriptor of the bound socket itself, no address.
    int WaitNewClient_Platform(int SocketType, int WaitBlocked, int* RetSocketClientBindAccept,
                               char* RetIP_IPV4);
    // Waits for data. TCP: then peeks one byte to tell a broken connection; UDP: until a datagram
    // waits or the time runs out. needDisconnectInError tells the caller to close.
    int WaitHandle_Platform(int SocketType, int waitReceive, int waitSent, int iSeg, int iMsSeg,
                            int* needDisconnectInError);
    // One send of up to *lenBuffSend bytes; the count sent comes back in *lenBuffSend.
    int SendBuff_Platform(int SocketType, const void* buffSend, uint32_t* lenBuffSend);
    // One receive of up to *lenBuffRecv bytes (peeked with IsCheckConnection); with a null buffer the
    // number of waiting bytes, never more than MaxReadLen.
    int ReadBuff_Platform(int SocketType, void* buffRead, uint32_t* lenBuffRecv, int IsCheckConnection,
                          int* needDisconnectInError);
    // FIONBIO with IsBlocking as its argument: 1 non-blocking, 0 blocking.
    int SetSocketBlocking_Platform(int IsBlocking);
    // The address record of datagram receive and send: addrFrom for a bound or handed-out object.
    sockaddr_in* GetAddrUDP_Platform(int IsSend);
    // The system's words for an error number (LastErrorCode).
    static std::string ErrorText_Platform(int Code);
    // Whether LastErrorCode says the process or the system ran out of descriptors.
    bool OutOfDescriptors_Platform() const;

    sockaddr_in addrIP{};
    sockaddr_in addrFrom{};
    int32_t IsBind = 0;
    // 1 for a connection handed out by a bound object: its datagrams, like the bound object's, go
    // back to the sender of the last one received (addrFrom).
    int32_t IsFromBind = 0;
    int socketHandle = -1;
    // Set while the IP server's thread for this object runs.
    std::atomic<int32_t> ThreadRunning{0};
    TZeltoThread threadConex;
    // The owner's stop event (a descriptor polled with every wait), or -1 for none.
    int stopHandle = -1;
    // The bound of ReadBuff with a null buffer: what a caller sizes its buffer by.
    uint32_t MaxReadLen = CONEXIP_DEFAULT_MAX_READ;
    // The error number of the last failing system call (socket, bind, listen, accept, send, receive).
    int LastErrorCode = 0;
    // Clients a listening socket accepted and closed at once because no descriptor was left for them:
    // turned away, so that they try again instead of waiting in the queue with no word.
    std::atomic<uint64_t> TurnedAway{0};

  private:
    // Waits until the socket is readable (or writable, ForSend): 0 ready, -1 with errno set
    // (ECANCELED when the stop event came).
    int WaitReady(bool ForSend);
    int WaitTcp(int waitReceive, int waitSent, int iSeg, int iMsSeg, int* needDisconnectInError);
    int WaitUdp(int iSeg, int iMsSeg);
    // 0 with the new client, -1 with errno set.
    int AcceptTcp(int* RetSocketClientBindAccept, char* RetIP_IPV4);
    // Out of descriptors: the reserve one is given up for a moment to take the waiting client and close
    // it; true when one was turned away.
    bool TurnAwayOne();
    void Failed(int Code) { LastErrorCode = Code; }
    // A descriptor held back by a listening TCP socket for TurnAwayOne; -1 for none.
    int reserveHandle = -1;
    int CountWaiting(TZeltoTrace& Trace, uint32_t* lenBuffRecv);
    // One recvfrom, waiting when a read (not a peek) would block: the count, or -1 with errno set.
    ssize_t Receive(int SocketType, void* buffRead, uint32_t Len, int IsCheckConnection);
};
