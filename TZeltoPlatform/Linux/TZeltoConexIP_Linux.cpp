// Linux side of an IP endpoint: BSD sockets, FIONREAD and FIONBIO by ioctl, waits by poll().
//
// Receives and sends never block inside the system call: they ask with MSG_DONTWAIT and, when the
// socket would block, wait in poll() together with the owner's stop event. So the socket's FIONBIO
// state never turns a full send buffer into a failure, and a server's stop ends every wait at once.
#include "TZeltoConexIPPlatform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "TZeltoRotPadroes.h"
#include "TZeltoStopwatch.h"
#include "TZeltoTrace.h"

namespace {

constexpr const char kNoSocket[] = "Handle socketHandle is INVALID_SOCKET\n";
constexpr const char kUnsupported[] = "%s: SocketType=[%02X] não suportado.\n";

bool IsSocketType(int SocketType) {
    return SocketType == CONEXIP_TCP || SocketType == CONEXIP_UDP;
}

bool WouldBlock(int Error) {
    return Error == EAGAIN || Error == EWOULDBLOCK;
}

// The errors a receive forgives: the connection is fine, there is just nothing to take now.
bool IsToleratedRecvError(int Error, int SocketType, int IsCheckConnection) {
    if (Error == EINPROGRESS)
        return true;
    if (IsCheckConnection == 0)
        return false;
    return Error == 0 || (SocketType == CONEXIP_UDP && Error == EMSGSIZE);
}

}  // namespace

TZeltoConexIPPlatform::TZeltoConexIPPlatform() = default;

TZeltoConexIPPlatform::~TZeltoConexIPPlatform() = default;

int TZeltoConexIPPlatform::CreateSocket_Platform(int SocketType, const char* myIP_IPV4, int myIP_Port,
                                                 int UseBroadcast) {
    // The socket is only created here, and the address is kept for Bind_Platform. Nothing is bound
    // yet.
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::CreateSocket_Platform",
                "<%s SocketType=[%d] myIP_IPV4=[%s] myIP_Port=[%d] UseBroadcast=[%d]>\n", SocketType,
                myIP_IPV4 != nullptr ? myIP_IPV4 : "NULL", myIP_Port, UseBroadcast);
    int result = 0;
    trace.Run([&] {
        // A second create on the same object is refused, so the open descriptor is never lost.
        if (socketHandle >= 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Já existe um socketHandle criado\n");
            return;
        }
        if (myIP_IPV4 == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, myIP_IPV4=[%p]\n",
                      static_cast<const void*>(myIP_IPV4));
            return;
        }
        if (!IsSocketType(SocketType)) {
            ZELTO_LOG(trace, DBG_ERROR, kUnsupported, trace.FuncName(), SocketType);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(myIP_Port));
        // inet_pton accepts only the dotted IPv4 form. A host name or an empty text fails here,
        // before any socket exists.
        if (inet_pton(AF_INET, myIP_IPV4, &address.sin_addr) != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, myIP_IPV4=[%s]\n", myIP_IPV4);
            return;
        }
        // CONEXIP_TCP maps to a stream socket and CONEXIP_UDP to a datagram socket. Any other
        // value was already refused above.
        const int kind = SocketType == CONEXIP_TCP ? SOCK_STREAM : SOCK_DGRAM;
        // SOCK_CLOEXEC keeps the socket out of any child process.
        socketHandle = socket(AF_INET, kind | SOCK_CLOEXEC, 0);
        if (socketHandle < 0) {
            Failed(errno);
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao criar o PLAT_SOCKET, PLAT_SOCKET_LASTERROR=[%ld]\n",
                      static_cast<long>(errno));
            socketHandle = -1;
            return;
        }
        if (UseBroadcast != 0) {
            // Linux takes an int here; a one-byte option is refused.
            const int on = 1;
            if (setsockopt(socketHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
                Failed(errno);
                ZELTO_LOG(trace, DBG_ERROR,
                          "Falha no setsockopt para setar na SO_BROADCASTPLAT_SOCKET_LASTERROR=[%ld]\n",
                          static_cast<long>(errno));
                return;
            }
        }
        // addrIP is written only once every step has succeeded. A failed call leaves the previous
        // address in place.
        addrIP = address;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoConexIPPlatform::Bind_Platform() {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::Bind_Platform", "<%s socketHandle=[%d]>\n",
                socketHandle);
    int result = 0;
    trace.Run([&] {
        if (socketHandle < 0)
            return;
        int type = 0;
        socklen_t typeLen = sizeof(type);
        // The socket's type is read back from the system because the object does not store it. If
        // the call fails, type stays 0 and the socket is handled as UDP.
        getsockopt(socketHandle, SOL_SOCKET, SO_TYPE, &type, &typeLen);
        const bool stream = type == SOCK_STREAM;
        // A restarted TCP server takes its port back while the last run's connections linger in
        // TIME_WAIT. Not for UDP: there it would let two servers share one port.
        const int on = 1;
        if (stream)
            setsockopt(socketHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (bind(socketHandle, reinterpret_cast<const sockaddr*>(&addrIP), sizeof(addrIP)) != 0) {
            Failed(errno);
            ZELTO_LOG(trace, DBG_ERROR, "Falha no BIND, PLAT_SOCKET_LASTERROR=[%ld]\n",
                      static_cast<long>(errno));
            return;
        }
        if (stream) {
            // Listening once, with the system's full queue, so that a burst of devices is not refused.
            // Non-blocking, so that an accept after poll() never waits for a client that left.
            if (listen(socketHandle, SOMAXCONN) != 0 ||
                fcntl(socketHandle, F_SETFL, fcntl(socketHandle, F_GETFL) | O_NONBLOCK) != 0) {
                Failed(errno);
                ZELTO_LOG(trace, DBG_ERROR, "Falha no BIND, PLAT_SOCKET_LASTERROR=[%ld]\n",
                          static_cast<long>(errno));
                return;
            }
            // A spare descriptor is held only for a TCP listener. When accept fails for lack of
            // descriptors, TurnAwayOne frees it to take one waiting client and close it.
            reserveHandle = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoConexIPPlatform::BoundPort_Platform() const {
    sockaddr_in bound{};
    socklen_t len = sizeof(bound);
    // IsBind must be set as well as the socket; without it the function gives 0.
    if (IsBind == 0 || socketHandle < 0 ||
        getsockname(socketHandle, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        return 0;
    // When the socket was created with port 0, the system chose the port and getsockname reports
    // it. It comes back in host byte order.
    return ntohs(bound.sin_port);
}

int TZeltoConexIPPlatform::Disconnect_Platform() {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::Disconnect_Platform", "<%s socketHandle=[%d]>\n",
                socketHandle);
    // Linux frees the descriptor even when close reports an error: it must not be closed again.
    if (socketHandle >= 0 && close(socketHandle) != 0)
        ZELTO_LOG(trace, DBG_ERROR, "Falha no CLOSESOCKET, PLAT_SOCKET_LASTERROR=[%ld]\n",
                  static_cast<long>(errno));
    // The handle is cleared whatever close returned, so a second Disconnect never touches a number
    // that may have been reused.
    socketHandle = -1;
    if (reserveHandle >= 0)
        close(reserveHandle);
    reserveHandle = -1;
    return trace.Leave(1);
}

// Waits without limit on the socket (to read or to write) together with the stop event, and gives
// 0 only when the socket is the one that became ready. If the stop event wakes it, errno becomes
// ECANCELED; if the wait gives a negative result, errno becomes EIO.
int TZeltoConexIPPlatform::WaitReady(bool ForSend) {
    const int ready =
        ZTRP.WaitHandle(ForSend ? -1 : socketHandle, stopHandle, ForSend ? socketHandle : -1, -1, -1);
    if (ready == socketHandle)
        return 0;
    errno = ready >= 0 ? ECANCELED : EIO;
    return -1;
}

int TZeltoConexIPPlatform::AcceptTcp(int* RetSocketClientBindAccept, char* RetIP_IPV4) {
    for (;;) {
        if (WaitReady(false) != 0)
            return -1;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof(peer);
        // SOCK_CLOEXEC is set on the client descriptor atomically with the accept.
        const int client = accept4(socketHandle, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
        if (client >= 0) {
            *RetSocketClientBindAccept = client;
            if (RetIP_IPV4 != nullptr)
                inet_ntop(AF_INET, &peer.sin_addr, RetIP_IPV4, 18);
            return 0;
        }
        const int error = errno;
        // Out of descriptors: the call returns -1 with the original error whether or not a client
        // was turned away. Turning one away first empties a slot in the listen queue. Otherwise
        // the queued connection would keep the listener readable, and the next wait would wake at
        // once with nothing it can take.
        if ((error == EMFILE || error == ENFILE) && TurnAwayOne()) {
            errno = error;
            return -1;
        }
        // The client left before it was taken, or a signal came: wait for the next one.
        if (!WouldBlock(error) && error != EINTR && error != ECONNABORTED) {
            errno = error;
            return -1;
        }
    }
}

// Closing the spare first frees a descriptor number for accept4. The spare is reopened afterwards;
// if that open fails, reserveHandle stays -1 and no later client can be turned away. TurnedAway
// counts the clients dropped this way.
bool TZeltoConexIPPlatform::TurnAwayOne() {
    if (reserveHandle < 0)
        return false;
    close(reserveHandle);
    const int client = accept4(socketHandle, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
        close(client);
        TurnedAway++;
    }
    reserveHandle = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return client >= 0;
}

int TZeltoConexIPPlatform::WaitNewClient_Platform(int SocketType, int WaitBlocked,
                                                  int* RetSocketClientBindAccept, char* RetIP_IPV4) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::WaitNewClient_Platform",
                "<%s SocketType=[%d] WaitBlocked=[%d]>\n", SocketType, WaitBlocked);
    int result = 0;
    trace.Run([&] {
        if (RetSocketClientBindAccept == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR,
                      " RetSocketClientBindAccept é NULL (deve existir um ponteiro para retorno!\n)");
            return;
        }
        if (WaitBlocked == 0) {
            ZELTO_LOG(trace, DBG_ERROR, "WaitBlocked=[%d] não foi implementado ainda\n", WaitBlocked);
            return;
        }
        if (socketHandle < 0) {
            ZELTO_LOG(trace, DBG_ERROR, kNoSocket);
            return;
        }
        if (SocketType == CONEXIP_TCP) {
            if (AcceptTcp(RetSocketClientBindAccept, RetIP_IPV4) != 0) {
                Failed(errno);
                if (errno == ECANCELED) {
                    ZELTO_LOG(trace, DBG_INFO_IP, "Espera interrompida pela parada do servidor\n");
                } else {
                    ZELTO_LOG(trace, DBG_ERROR, "Falha no ACCEPT PLAT_SOCKET_LASTERROR=[%x]\n ", errno);
                }
                return;
            }
            result = 1;
        } else if (SocketType == CONEXIP_UDP) {
            // The connection gets a descriptor of its own for the same socket, so that each side
            // closes only its own.
            const int shared = fcntl(socketHandle, F_DUPFD_CLOEXEC, 0);
            if (shared < 0) {
                Failed(errno);
                ZELTO_LOG(trace, DBG_ERROR, "Falha no DUP do PLAT_SOCKET, PLAT_SOCKET_LASTERROR=[%ld]\n",
                          static_cast<long>(errno));
                return;
            }
            *RetSocketClientBindAccept = shared;
            result = 1;
        } else {
            ZELTO_LOG(trace, DBG_ERROR, kUnsupported, trace.FuncName(), SocketType);
        }
    });
    return trace.Leave(result);
}

int TZeltoConexIPPlatform::WaitTcp(int waitReceive, int waitSent, int iSeg, int iMsSeg,
                                   int* needDisconnectInError) {
    // Passes -1 for any direction not asked for. The time limit is iSeg seconds plus iMsSeg
    // milliseconds.
    const int ready = ZTRP.WaitHandle(waitReceive != 0 ? socketHandle : -1, stopHandle,
                                      waitSent != 0 ? socketHandle : -1, iSeg, iMsSeg);
    // Anything other than the socket becoming ready gives 0: the stop event, a time-out or an
    // error.
    if (ready != socketHandle)
        return 0;
    // A wait for sending only: the socket being writable is the whole answer.
    if (waitReceive == 0)
        return 1;
    // Readable may mean data or the end of the connection: a one-byte peek tells them apart.
    uint8_t peek = 0;
    uint32_t one = 1;
    // The peek uses IsCheckConnection set to 1, so the byte stays queued. A closed peer reads 0
    // bytes and gives 0. Data gives 1. A readiness that vanished gives 0 without asking for a
    // disconnect.
    return ReadBuff_Platform(CONEXIP_TCP, &peek, &one, 1, needDisconnectInError);
}

int TZeltoConexIPPlatform::WaitUdp(int iSeg, int iMsSeg) {
    TZeltoStopwatch watch;
    watch.Start();
    // For example, iSeg 2 and iMsSeg 500 give 2500 ms. A negative total becomes 0, which means a
    // single look.
    const int64_t limit = std::max<int64_t>(int64_t{iSeg} * 1000 + iMsSeg, 0);
    for (;;) {
        // Each round waits only for the time that is left, so dropped empty datagrams do not
        // stretch the wait past the limit.
        const int64_t left = std::max<int64_t>(limit - static_cast<int64_t>(watch.GetElapsed()), 0);
        const int ready = ZTRP.WaitHandle(socketHandle, stopHandle, -1, static_cast<int>(left / 1000),
                                          static_cast<int>(left % 1000));
        if (ready != socketHandle)
            return 0;
        uint32_t waiting = 0;
        // A null buffer makes ReadBuff_Platform report the FIONREAD count instead of reading.
        if (ReadBuff_Platform(CONEXIP_UDP, nullptr, &waiting, 0, nullptr) != 1)
            return 0;
        // On a Linux UDP socket, FIONREAD gives the size of the next datagram. A 0 therefore means
        // an empty datagram is queued, not that the queue is empty.
        if (waiting > 0)
            return 1;
        // An empty datagram keeps the socket readable: drop it, or the wait would spin until its end.
        recv(socketHandle, nullptr, 0, MSG_DONTWAIT);
        // The check comes after the drop, so a limit of 0 still gets one poll and one look.
        if (watch.IsElapsedMs(static_cast<uint64_t>(limit)) != 0)
            return 0;
    }
}

int TZeltoConexIPPlatform::WaitHandle_Platform(int SocketType, int waitReceive, int waitSent, int iSeg,
                                               int iMsSeg, int* needDisconnectInError) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::WaitHandle_Platform",
                "<%s SocketType=[%d] waitReceive=[%d] waitSent=[%d] iSeg=[%d] iMsSeg=[%d]>\n", SocketType,
                waitReceive, waitSent, iSeg, iMsSeg);
    int result = 0;
    trace.Run([&] {
        if (socketHandle < 0) {
            ZELTO_LOG(trace, DBG_ERROR, kNoSocket);
            return;
        }
        if (SocketType == CONEXIP_TCP) {
            result = WaitTcp(waitReceive, waitSent, iSeg, iMsSeg, needDisconnectInError);
        } else if (SocketType == CONEXIP_UDP) {
            result = WaitUdp(iSeg, iMsSeg);
        } else {
            ZELTO_LOG(trace, DBG_ERROR, kUnsupported, trace.FuncName(), SocketType);
        }
    });
    return trace.Leave(result);
}

int TZeltoConexIPPlatform::SendBuff_Platform(int SocketType, const void* buffSend, uint32_t* lenBuffSend) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::SendBuff_Platform",
                "<%s SocketType=[%d] buffSend=[%p] lenBuffSend=[%u]>\n", SocketType, buffSend,
                lenBuffSend != nullptr ? *lenBuffSend : 0u);
    int result = 0;
    trace.Run([&] {
        if (buffSend == nullptr || lenBuffSend == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametros inválidos, buffSend=[%p] lenBuffSend=[%p]\n)", buffSend,
                      static_cast<void*>(lenBuffSend));
            return;
        }
        if (socketHandle < 0) {
            ZELTO_LOG(trace, DBG_ERROR, kNoSocket);
            return;
        }
        if (!IsSocketType(SocketType)) {
            ZELTO_LOG(trace, DBG_ERROR, kUnsupported, trace.FuncName(), SocketType);
            return;
        }
        // For UDP the target is the address GetAddrUDP_Platform chooses. For TCP no address is
        // passed, since the socket is connected.
        const sockaddr_in* to = SocketType == CONEXIP_UDP ? GetAddrUDP_Platform(1) : nullptr;
        ssize_t sent = -1;
        for (;;) {
            // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error rather than a SIGPIPE
            // that would end the process.
            sent = sendto(socketHandle, buffSend, *lenBuffSend, MSG_NOSIGNAL | MSG_DONTWAIT,
                          reinterpret_cast<const sockaddr*>(to), to != nullptr ? sizeof(*to) : 0);
            // EINTR retries the send at once. A full buffer waits in WaitReady until the socket is
            // writable or the stop event fires. A stop breaks out with sent at -1 and errno set to
            // ECANCELED.
            if (sent >= 0 || (errno != EINTR && !WouldBlock(errno)))
                break;
            if (errno != EINTR && WaitReady(true) != 0)
                break;
        }
        // A send of 0 bytes also counts as a failure, and its code is recorded as 0.
        if (sent <= 0) {
            Failed(sent == 0 ? 0 : errno);
            ZELTO_LOG(trace, DBG_ERROR, "Falha no SEND, PLAT_SOCKET_LASTERROR=[%ld]\n",
                      sent == 0 ? 0L : static_cast<long>(errno));
            return;
        }
        *lenBuffSend = static_cast<uint32_t>(sent);
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoConexIPPlatform::ReadBuff_Platform(int SocketType, void* buffRead, uint32_t* lenBuffRecv,
                                             int IsCheckConnection, int* needDisconnectInError) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::ReadBuff_Platform",
                "<%s SocketType=[%d] buffRead=[%p] lenBuffRecv=[%u] IsCheckConnection=[%d]>\n", SocketType,
                buffRead, lenBuffRecv != nullptr ? *lenBuffRecv : 0u, IsCheckConnection);
    int result = 0;
    // Starts at 1 and is cleared only by the branches below that keep the connection.
    int disconnect = 1;
    trace.Run([&] {
        if (socketHandle < 0) {
            ZELTO_LOG(trace, DBG_ERROR, kNoSocket);
            return;
        }
        if (lenBuffRecv == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, " Parametros inválidos, lenBuffRecv=[%p]\n)",
                      static_cast<void*>(lenBuffRecv));
            return;
        }
        if (buffRead == nullptr) {
            // A null buffer asks only for the count of waiting bytes. That happens before the
            // socket type is checked.
            result = CountWaiting(trace, lenBuffRecv);
            return;
        }
        if (!IsSocketType(SocketType)) {
            ZELTO_LOG(trace, DBG_ERROR, kUnsupported, trace.FuncName(), SocketType);
            return;
        }
        const ssize_t got = Receive(SocketType, buffRead, *lenBuffRecv, IsCheckConnection);
        // errno is captured at once, before any logging call can overwrite it.
        const int error = errno;
        if (got > 0) {
            *lenBuffRecv = static_cast<uint32_t>(got);
            result = 1;
        } else if (got == 0 && SocketType == CONEXIP_UDP) {
            // An empty datagram: nothing to read, and no reason to close the shared socket.
            ZELTO_LOG(trace, DBG_INFO_IP, "Datagrama vazio descartado\n");
            disconnect = 0;
        } else if (got == 0) {
            ZELTO_LOG(trace, DBG_INFO_IP, "Servidor Desconectou, PLAT_SOCKET_LASTERROR=[%ld]\n", 0L);
        } else if (IsToleratedRecvError(error, SocketType, IsCheckConnection)) {
            disconnect = 0;
            result = 1;
        } else if (IsCheckConnection != 0 && WouldBlock(error)) {
            // Readiness without data (gone again, or a wait that timed out on descriptor 0, which
            // the wait's result cannot tell from a time-out): nothing waits, nothing is broken.
            disconnect = 0;
        } else if (error == ECANCELED) {
            // The owner stops: the connection is closed by its thread, not here.
            ZELTO_LOG(trace, DBG_INFO_IP, "Espera interrompida pela parada do servidor\n");
            disconnect = 0;
        } else {
            Failed(error);
            ZELTO_LOG(trace, DBG_ERROR, "Falha no RECV, PLAT_SOCKET_LASTERROR=[%ld]\n",
                      static_cast<long>(error));
        }
    });
    if (needDisconnectInError != nullptr)
        *needDisconnectInError = disconnect;
    return trace.Leave(result);
}

int TZeltoConexIPPlatform::CountWaiting(TZeltoTrace& Trace, uint32_t* lenBuffRecv) {
    int waiting = 0;
    if (ioctl(socketHandle, FIONREAD, &waiting) != 0) {
        ZELTO_LOG(Trace, DBG_INFO_IP,
                  "Falha no ioctlsocket do comando FIONREAD, PLAT_SOCKET_LASTERROR=[%ld]\n",
                  static_cast<long>(errno));
        return 0;
    }
    // A negative count is read as 0. The reported count is capped at MaxReadLen, so a caller that
    // sizes its read from it never asks for more than that.
    const uint32_t count = static_cast<uint32_t>(std::max(waiting, 0));
    if (count > MaxReadLen)
        ZELTO_LOG(Trace, DBG_INFO_IP,
                  "Bytes aguardando acima do limite de leitura, FIONREAD=[%u] MaxReadLen=[%u]\n", count,
                  MaxReadLen);
    *lenBuffRecv = std::min(count, MaxReadLen);
    return 1;
}

ssize_t TZeltoConexIPPlatform::Receive(int SocketType, void* buffRead, uint32_t Len, int IsCheckConnection) {
    // With a peek, MSG_PEEK leaves the data queued for the next real read.
    const int flags = (IsCheckConnection != 0 ? MSG_PEEK : 0) | MSG_DONTWAIT;
    for (;;) {
        // For UDP, the sender's address is written into the record GetAddrUDP_Platform chooses.
        // For TCP, no address is asked for.
        sockaddr_in* from = SocketType == CONEXIP_UDP ? GetAddrUDP_Platform(0) : nullptr;
        socklen_t fromLen = from != nullptr ? sizeof(*from) : 0;
        const ssize_t got = recvfrom(socketHandle, buffRead, Len, flags, reinterpret_cast<sockaddr*>(from),
                                     from != nullptr ? &fromLen : nullptr);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        // A peek only looks; a read waits for its data as a blocking socket would.
        if (!WouldBlock(errno) || IsCheckConnection != 0 || WaitReady(false) != 0)
            return -1;
    }
}

int TZeltoConexIPPlatform::SetSocketBlocking_Platform(int IsBlocking) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::SetSocketBlocking_Platform",
                "<%s IsBlocking=[%d]>\n", IsBlocking);
    int result = 0;
    trace.Run([&] {
        if (socketHandle < 0) {
            ZELTO_LOG(trace, DBG_ERROR, kNoSocket);
            return;
        }
        // The value is passed to FIONBIO as given. Sends and receives use MSG_DONTWAIT and poll,
        // so they wait the same way whatever this sets.
        int argument = IsBlocking;
        if (ioctl(socketHandle, FIONBIO, &argument) != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha no ioctlsocket do FIONBIO, IsBlocking=[%d]\n", IsBlocking);
            return;
        }
        result = 1;
    });
    return trace.Leave(result);
}

std::string TZeltoConexIPPlatform::ErrorText_Platform(int Code) {
    char text[256] = {};
    // The GNU strerror_r, which may return a text of its own instead of filling the buffer.
    return strerror_r(Code, text, sizeof(text));
}

bool TZeltoConexIPPlatform::OutOfDescriptors_Platform() const {
    return LastErrorCode == EMFILE || LastErrorCode == ENFILE;
}

sockaddr_in* TZeltoConexIPPlatform::GetAddrUDP_Platform(int IsSend) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIPPlatform::GetAddrUDP_Platform",
                "<%s IsSend=[%d] IsBind=[%d]>\n", IsSend, IsBind);
    // When the socket is bound, or IsFromBind is set, addrFrom serves both purposes: each receive
    // stores the sender there, and each send goes to it. Otherwise addrIP, the address given at
    // creation, serves both.
    sockaddr_in* record = IsBind != 0 || IsFromBind != 0 ? &addrFrom : &addrIP;
    trace.Leave();
    return record;
}
