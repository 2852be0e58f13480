// One IP endpoint: a bound and listening TCP or UDP socket, a TCP connection accepted from a device,
// or the bound UDP socket handed to the datagram service. Adds to the socket layer the connection
// state, name resolution and the loops that make a send complete.
//
// The protocol above has no framing of its own: a reader waits until data waits (WaitHandle), asks
// how many bytes wait (ReadBuff with a null buffer; never more than MaxReadLen) and reads them.
// A broken TCP connection (the peer closed, a receive or send error, a bad parameter to SendBuff or
// ReadBuff) closes the object; callers notice it with IsConnected. A datagram socket is not broken by
// one datagram that could not be sent or read (a sender with port 0, an unreachable sender): it stays
// open for the next one.
//
// One thread uses an object at a time; there is no lock.
#pragma once

#include <cstdint>
#include <string>

#include "TZeltoConexIPPlatform.h"
#include "TZeltoMemory.h"

class TZeltoConexIPServer;

class TZeltoConexIP : public TZeltoConexIPPlatform {
  public:
    TZeltoConexIP();
    ~TZeltoConexIP();
    TZeltoConexIP(const TZeltoConexIP&) = delete;
    TZeltoConexIP& operator=(const TZeltoConexIP&) = delete;

    // Resolves the host name (dotted text, "localhost" or a name) and creates the socket.
    int CreateSocket(int SetSocketType, const char* SetIP_HostName, int SetIP_Port, int IsBind,
                     int UseBroadcast);
    // Creates and binds a server socket (TCP: listening). Fails on an object already connected.
    int Bind(int SetSocketType, const char* SetIP_Host, int SetIP_Port, int UseBroadcast);
    // TCP: waits for the next client and hands out a new connection (owned by the caller). UDP: hands
    // out a connection on the bound socket itself. Only WaitBlocked 1 is implemented.
    int WaitNewClient(int WaitBlocked, TZeltoConexIP** retNewConexIP);
    // Adopts an open socket of the given type.
    int Connect_FromExternalHandle(int SetSocketType, int SetsocketHandle);
    int IsConnected() { return Connected; }
    // Waits for data to read (iSeg and iMsSeg both negative: no limit for TCP). 1 when data waits;
    // 0 on time-out or stop (the connection stays open) or on a broken connection (it is closed).
    int WaitHandle(int waitReceive, int waitSent, int iSeg, int iMsSeg);
    // Sends every byte; on any failure the connection is closed.
    int SendBuff(const void* buffSend, uint32_t lenBuffSend);
    // One receive of up to *lenBuffRecv bytes into buffRead; with a null buffer the number of waiting
    // bytes (capped at MaxReadLen), which stay waiting.
    int ReadBuff(void* buffRead, uint32_t* lenBuffRecv, int IsCheckConnection = 0);
    // Closes the socket and resets the connection fields; always 1.
    int Disconnect();
    // The system's words for the last failure (a bind, an accept, a send), or for a host name that
    // could not be resolved; empty when nothing failed.
    std::string LastErrorText() const;

    int32_t Connected = 0;
    TZeltoConexIPServer* ServerOwner = nullptr;
    int32_t IP_Port = 0;
    TZeltoMemory IP_HostName;
    char IP_IPV4[18] = {};
    int32_t SocketType = 0;

  private:
    // A failure of this layer that has no system error number (an unknown host name).
    const char* lastErrorOwn = nullptr;
};
