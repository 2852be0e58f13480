/*
 * Adds checks, connection state and loops over the platform socket calls. CreateSocket checks the
 * type and port and resolves the host before creating the socket. Bind then marks the object
 * connected, and WaitNewClient wraps each accepted socket in a new object that inherits the stop
 * handle and read cap. SendBuff repeats until every byte is sent, while SendBuff, ReadBuff and
 * WaitHandle close the object on failures, sparing UDP sockets in SendBuff and ReadBuff.
 */
#include "TZeltoConexIP.h"

#include <cstring>
#include <new>

#include "TZeltoRotPadroes.h"
#include "TZeltoTrace.h"

TZeltoConexIP::TZeltoConexIP() {
    // Calling Disconnect here puts every connection field in its closed state (handle -1, not
    // connected) before first use.
    Disconnect();
}

TZeltoConexIP::~TZeltoConexIP() {
    // Closes any socket still open when the object goes away.
    Disconnect();
}

int TZeltoConexIP::CreateSocket(int SetSocketType, const char* SetIP_HostName, int SetIP_Port, int IsBind,
                                int UseBroadcast) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::CreateSocket",
                "<%s SetSocketType=[%d] SetIP_HostName=[%s] SetIP_Port=[%d] IsBind=[%d] UseBroadcast=[%d]>\n",
                SetSocketType, SetIP_HostName != nullptr ? SetIP_HostName : "NULL", SetIP_Port, IsBind,
                UseBroadcast);
    int result = 0;
    trace.Run([&] {
        if (SetSocketType != CONEXIP_TCP && SetSocketType != CONEXIP_UDP) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetSocketType=[%d]\n", SetSocketType);
            return;
        }
        // A port outside 16 bits would be cut to another port without a word.
        if (SetIP_Port < 0 || SetIP_Port > 65535) {
            ZELTO_LOG(trace, DBG_ERROR, "Parametro invalido, SetIP_Port=[%d]\n", SetIP_Port);
            return;
        }
        // These are set before resolution, so a failed lookup leaves IsBind and SocketType changed
        // while the port and address keep their earlier values.
        this->IsBind = IsBind;
        SocketType = SetSocketType;
        // Both error sources are cleared, so LastErrorText reports only this attempt's failure.
        LastErrorCode = 0;
        lastErrorOwn = nullptr;
        char resolved[sizeof(IP_IPV4)] = {};
        // The address is resolved into a local buffer and copied only on success, so a failed
        // lookup never leaves a partial address in IP_IPV4.
        if (ZTRP.IP_GetHostByname(SetIP_HostName, resolved) != 1) {
            lastErrorOwn = "endereço desconhecido";
            ZELTO_LOG(trace, DBG_ERROR, "Falha na IP_ResolvName\n");
            return;
        }
        std::memcpy(IP_IPV4, resolved, sizeof(IP_IPV4));
        IP_Port = SetIP_Port;
        IP_HostName.Clear();
        IP_HostName.Add(SetIP_HostName);
        result = CreateSocket_Platform(SocketType, IP_IPV4, IP_Port, UseBroadcast);
    });
    return trace.Leave(result);
}

int TZeltoConexIP::Bind(int SetSocketType, const char* SetIP_Host, int SetIP_Port, int UseBroadcast) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::Bind",
                "<%s SetSocketType=[%d] SetIP_Host=[%s] SetIP_Port=[%d] UseBroadcast=[%d]>\n", SetSocketType,
                SetIP_Host != nullptr ? SetIP_Host : "NULL", SetIP_Port, UseBroadcast);
    int result = 0;
    trace.Run([&] {
        if (Connected != 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Ja existe uma conexão ativa\n");
            return;
        }
        // CreateSocket is called with IsBind 1, which WaitNewClient requires later.
        if (CreateSocket(SetSocketType, SetIP_Host, SetIP_Port, 1, UseBroadcast) == 1 &&
            Bind_Platform() == 1) {
            Connected = 1;
            result = 1;
            return;
        }
        // A failure of either step closes the half-made socket and resets the fields.
        Disconnect();
    });
    return trace.Leave(result);
}

int TZeltoConexIP::WaitNewClient(int WaitBlocked, TZeltoConexIP** retNewConexIP) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::WaitNewClient",
                "<%s WaitBlocked=[%d] retNewConexIP=[%p]>\n", WaitBlocked, static_cast<void*>(retNewConexIP));
    int result = 0;
    trace.Run([&] {
        if (retNewConexIP == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, " retNewConexIP é NULL (deve existir um ponteiro para retorno!\n)");
            return;
        }
        if (IsBind == 0) {
            ZELTO_LOG(trace, DBG_ERROR, "O PLAT_SOCKET não possui BIND\n");
            return;
        }
        // Made before the wait, so that an accepted socket always has an owner that closes it.
        auto* client = new (std::nothrow) TZeltoConexIP;
        if (client == nullptr) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha ao criar TZeltoConexIP\n");
            return;
        }
        int handle = -1;
        char peer[sizeof(IP_IPV4)] = {};
        if (WaitNewClient_Platform(SocketType, WaitBlocked, &handle, peer) != 1) {
            delete client;
            return;
        }
        if (client->Connect_FromExternalHandle(SocketType, handle) != 1) {
            ZELTO_LOG(trace, DBG_ERROR, "Falha no Connect_FromExternalHandle");
            // The handle is set directly, so deleting the client closes the accepted socket
            // through its destructor's Disconnect.
            client->socketHandle = handle;
            delete client;
            return;
        }
        client->IsFromBind = 1;
        // The client shares the server's stop handle and read cap, so it obeys the same stop
        // signal and MaxReadLen.
        client->stopHandle = stopHandle;
        client->MaxReadLen = MaxReadLen;
        // The peer address is copied only for TCP; a UDP client keeps the zeroed address its
        // constructor left.
        if (SocketType == CONEXIP_TCP)
            std::memcpy(client->IP_IPV4, peer, sizeof(IP_IPV4));
        *retNewConexIP = client;
        result = 1;
    });
    return trace.Leave(result);
}

int TZeltoConexIP::Connect_FromExternalHandle(int SetSocketType, int SetsocketHandle) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::Connect_FromExternalHandle",
                "<%s SetSocketType=[%d] SetsocketHandle=[%d]>\n", SetSocketType, SetsocketHandle);
    // An object already connected keeps its own socket, and the offered handle is not taken.
    if (Connected != 0) {
        ZELTO_LOG(trace, DBG_HEAD_IP, "Conex já esta conectada, não é possivel Connect_FromExternalHandle\n");
        return trace.Leave(0);
    }
    SocketType = SetSocketType;
    socketHandle = SetsocketHandle;
    Connected = 1;
    return trace.Leave(1);
}

int TZeltoConexIP::WaitHandle(int waitReceive, int waitSent, int iSeg, int iMsSeg) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::WaitHandle",
                "<%s waitReceive=[%d] waitSent=[%d] iSeg=[%d] iMsSeg=[%d]>\n", waitReceive, waitSent, iSeg,
                iMsSeg);
    int needDisconnectInError = 0;
    const int result =
        WaitHandle_Platform(SocketType, waitReceive, waitSent, iSeg, iMsSeg, &needDisconnectInError);
    // needDisconnectInError starts at 0, so the object is closed only when the platform sets it on
    // a failure.
    if (result == 0 && needDisconnectInError != 0)
        Disconnect();
    return trace.Leave(result);
}

int TZeltoConexIP::SendBuff(const void* buffSend, uint32_t lenBuffSend) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::SendBuff", "<%s buffSend=[%p] lenBuffSend=[%u]>\n",
                buffSend, lenBuffSend);
    int result = 0;
    trace.Run([&] {
        // A null or empty buffer fails here, and on a TCP object that failure still closes the
        // connection below.
        if (buffSend == nullptr || lenBuffSend == 0) {
            ZELTO_LOG(trace, DBG_ERROR, " Parametros inválidos. buffRead=[%p]\n", buffSend);
            return;
        }
        if (Connected == 0) {
            ZELTO_LOG(trace, DBG_ERROR, "Client não esta conectado dentro da SendBuff\n");
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(buffSend);
        uint32_t sent = 0;
        result = 1;
        // The loop covers partial sends. For example, 100 bytes sent as 60 and then 40 end with
        // sent at 100 and result 1.
        while (result == 1 && sent < lenBuffSend) {
            uint32_t step = lenBuffSend - sent;
            result = SendBuff_Platform(SocketType, bytes + sent, &step);
            // A successful send of zero bytes is turned into a failure; otherwise the loop would
            // repeat forever without progress.
            if (result == 1 && step == 0) {
                ZELTO_LOG(trace, DBG_ERROR, "SendBuff_Platform retornou lenBuffSendAtual=[ZERO]\n");
                result = 0;
            }
            sent += step;
        }
    });
    // A datagram that could not go to its sender says nothing about the socket.
    if (result == 0 && SocketType != CONEXIP_UDP)
        Disconnect();
    return trace.Leave(result);
}

int TZeltoConexIP::ReadBuff(void* buffRead, uint32_t* lenBuffRecv, int IsCheckConnection) {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::ReadBuff",
                "<%s buffRead=[%p] lenBuffRecv=[%u] IsCheckConnection=[%d]>\n", buffRead,
                lenBuffRecv != nullptr ? *lenBuffRecv : 0u, IsCheckConnection);
    int result = 0;
    // This starts at 1, so a failure before the platform call (a null length, not connected) also
    // closes a TCP object. Only the platform call may clear it.
    int needDisconnectInError = 1;
    trace.Run([&] {
        if (lenBuffRecv == nullptr) {
            ZELTO_LOG(trace, DBG_HEAD_IP, " Parametros inválidos. buffRead=[%p],lenBuffRecv=[%p]\n)",
                      buffRead, static_cast<void*>(lenBuffRecv));
            return;
        }
        if (Connected == 0)
            return;
        result =
            ReadBuff_Platform(SocketType, buffRead, lenBuffRecv, IsCheckConnection, &needDisconnectInError);
    });
    if (result == 0 && needDisconnectInError != 0 && SocketType != CONEXIP_UDP)
        Disconnect();
    return trace.Leave(result);
}

std::string TZeltoConexIP::LastErrorText() const {
    // The layer's own text takes precedence over a system code; with neither set, the text is
    // empty.
    if (lastErrorOwn != nullptr)
        return lastErrorOwn;
    return LastErrorCode != 0 ? ErrorText_Platform(LastErrorCode) : std::string();
}

int TZeltoConexIP::Disconnect() {
    ZELTO_TRACE(trace, DBG_HEAD_IP, "TZeltoConexIP::Disconnect", "<%s socketHandle=[%d]>\n", socketHandle);
    // The platform closes first, while socketHandle still holds the handle; the fields are reset
    // only afterwards.
    Disconnect_Platform();
    IP_Port = 0;
    SocketType = 0;
    socketHandle = -1;
    Connected = 0;
    std::memset(IP_IPV4, 0, sizeof(IP_IPV4));
    return trace.Leave(1);
}
