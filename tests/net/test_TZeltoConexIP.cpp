// The IP connection on loopback: bind, accept, wait, count, read, send and close, against a peer made
// of plain sockets.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "TZeltoConexIP.h"
#include "TestLogCapture.h"
#include "TestLoopbackPeer.h"

namespace {

// A bound server object on a port of the system's choosing.
struct BoundServer {
    // Port 0 lets the system choose a free port, which Port() reads back from the bound socket; a
    // failed bind is recorded as a test failure here instead of aborting the constructor.
    explicit BoundServer(int Type) { EXPECT_EQ(listen.Bind(Type, "127.0.0.1", 0, 0), 1); }
    // Gives 0 when the socket is not bound, so a test can assert on it before connecting a peer.
    uint16_t Port() const { return TestBoundPort(listen.socketHandle); }
    // The next client, owned by the test.
    std::unique_ptr<TZeltoConexIP> Accept() {
        // Stays null when the wait fails, so the returned pointer is then empty.
        TZeltoConexIP* client = nullptr;
        // Passing 1 asks for the blocking wait, the only form the object supports (see
        // BadParametersAreRefusedWithTheirLine).
        EXPECT_EQ(listen.WaitNewClient(1, &client), 1);
        // The test takes ownership of the accepted object and deletes it when the pointer goes
        // away.
        return std::unique_ptr<TZeltoConexIP>(client);
    }
    TZeltoConexIP listen;
};

// A TCP connection accepted from a connected peer.
struct AcceptedPair {
    // Members are built in declaration order, so the server is bound before the peer connects, and
    // the peer is connected before Accept waits; with any other order, Accept would wait for a
    // client that never comes.
    AcceptedPair() : peer(SOCK_STREAM, server.Port()), conn(server.Accept()) {}
    BoundServer server{CONEXIP_TCP};
    TestLoopbackPeer peer;
    std::unique_ptr<TZeltoConexIP> conn;
};

// Reads everything waiting in two calls: a null buffer asks only for the count, then a buffer of
// that size is filled. Count comes back as the bytes actually read, and resize trims to it. For
// example, "hello" gives a count of 5, then 5 bytes.
std::string ReadWaiting(TZeltoConexIP& Conn) {
    uint32_t count = 0;
    if (Conn.ReadBuff(nullptr, &count) != 1)
        return "<count failed>";
    std::string data(count, '\0');
    if (count > 0 && Conn.ReadBuff(data.data(), &count) != 1)
        return "<read failed>";
    data.resize(count);
    return data;
}

// FD_CLOEXEC is the descriptor flag, read with F_GETFD, not the file status flags.
bool IsCloseOnExec(int Fd) {
    return (fcntl(Fd, F_GETFD) & FD_CLOEXEC) != 0;
}

}  // namespace

TEST(TZeltoConexIP, BindingTwiceFailsAndKeepsTheFirstBinding) {
    TestLogCapture log;
    BoundServer server(CONEXIP_TCP);
    const uint16_t port = server.Port();
    ASSERT_NE(port, 0);
    // Port 0 would pick a new port, so a second bind that succeeded would show up as a changed
    // Port().
    EXPECT_EQ(server.listen.Bind(CONEXIP_TCP, "127.0.0.1", 0, 0), 0);
    EXPECT_TRUE(log.Contains("Ja existe uma conexão ativa\n")) << log.Text();
    EXPECT_EQ(server.Port(), port);
    // The first binding still accepts clients, so the refused Bind left it untouched.
    TestLoopbackPeer peer(SOCK_STREAM, port);
    ASSERT_TRUE(peer.connected);
    EXPECT_NE(server.Accept(), nullptr);
}

TEST(TZeltoConexIP, APortInUseFailsTheBindAndLeavesTheObjectClosed) {
    for (int type : {CONEXIP_TCP, CONEXIP_UDP}) {
        SCOPED_TRACE(type);
        TestLogCapture log;
        BoundServer first(type);
        TZeltoConexIP second;
        // "localhost" goes through name resolution, unlike the numeric address the first server
        // used, and still collides on the port.
        EXPECT_EQ(second.Bind(type, "localhost", first.Port(), 0), 0);
        EXPECT_TRUE(log.Contains("Falha no BIND, PLAT_SOCKET_LASTERROR=[98]")) << log.Text();
        // A failed Bind leaves no socket, no type and no connection behind.
        EXPECT_EQ(second.IsConnected(), 0);
        EXPECT_EQ(second.socketHandle, -1);
        EXPECT_EQ(second.SocketType, 0);
    }
}

TEST(TZeltoConexIP, BadParametersAreRefusedWithTheirLine) {
    TestLogCapture log;
    TZeltoConexIP conn;
    // Type 3 is neither CONEXIP_TCP nor CONEXIP_UDP.
    EXPECT_EQ(conn.Bind(3, "127.0.0.1", 0, 0), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, SetSocketType=[3]\n"));
    // 70000 does not fit in the 16-bit port field, so it is refused before any socket is made.
    EXPECT_EQ(conn.Bind(CONEXIP_TCP, "127.0.0.1", 70000, 0), 0);
    EXPECT_TRUE(log.Contains("Parametro invalido, SetIP_Port=[70000]\n"));
    EXPECT_EQ(conn.Bind(CONEXIP_TCP, nullptr, 0, 0), 0);
    EXPECT_TRUE(log.Contains("Falha na IP_ResolvName\n"));
    EXPECT_EQ(conn.IsConnected(), 0);
    EXPECT_EQ(conn.WaitNewClient(1, nullptr), 0);
    TZeltoConexIP* client = nullptr;
    // A temporary, never-bound object shows the missing-bind error apart from the null-output case
    // on the line above.
    EXPECT_EQ(TZeltoConexIP().WaitNewClient(1, &client), 0);
    EXPECT_TRUE(log.Contains("O PLAT_SOCKET não possui BIND\n"));
    BoundServer server(CONEXIP_TCP);
    // Only the blocking form of WaitNewClient exists, so 0 fails and leaves client untouched.
    EXPECT_EQ(server.listen.WaitNewClient(0, &client), 0);
    EXPECT_TRUE(log.Contains("WaitBlocked=[0] não foi implementado ainda\n"));
    EXPECT_EQ(client, nullptr);
}

TEST(TZeltoConexIP, AcceptedClientWaitsCountsReadsAndAnswers) {
    AcceptedPair pair;
    ASSERT_NE(pair.conn, nullptr);
    TZeltoConexIP& conn = *pair.conn;
    EXPECT_STREQ(conn.IP_IPV4, "127.0.0.1");
    EXPECT_EQ(conn.IsConnected(), 1);
    EXPECT_EQ(conn.SocketType, CONEXIP_TCP);

    // Nothing yet: a wait with a limit ends without closing.
    EXPECT_EQ(conn.WaitHandle(1, 0, 0, 20), 0);
    EXPECT_EQ(conn.IsConnected(), 1);

    ASSERT_TRUE(pair.peer.Send("hello"));
    ASSERT_EQ(conn.WaitHandle(1, 0, -1, -1), 1);
    // Counting does not consume, and neither does the wait's peek.
    uint32_t count = 0;
    ASSERT_EQ(conn.ReadBuff(nullptr, &count), 1);
    EXPECT_EQ(count, 5u);
    ASSERT_EQ(conn.ReadBuff(nullptr, &count), 1);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(ReadWaiting(conn), "hello");

    // 300000 bytes is more than four of the peer's 65536-byte reads, so it arrives over several
    // reads.
    const std::string answer(300000, 'a');
    ASSERT_EQ(conn.SendBuff(answer.data(), static_cast<uint32_t>(answer.size())), 1);
    EXPECT_EQ(pair.peer.Receive(answer.size()), answer);
}

TEST(TZeltoConexIP, APeerThatClosesIsSeenByTheNextWait) {
    TestLogCapture log;
    AcceptedPair pair;
    ASSERT_NE(pair.conn, nullptr);
    TZeltoConexIP& conn = *pair.conn;
    pair.peer.Close();
    // The peer's close shows as a readable socket with no data; the wait then returns 0 and resets
    // the handle, the type and the connected state.
    EXPECT_EQ(conn.WaitHandle(1, 0, -1, -1), 0);
    EXPECT_TRUE(log.Contains("Servidor Desconectou, PLAT_SOCKET_LASTERROR=[0]\n")) << log.Text();
    EXPECT_EQ(conn.IsConnected(), 0);
    EXPECT_EQ(conn.SocketType, 0);
    EXPECT_EQ(conn.socketHandle, -1);

    // Closed: the next calls report the missing socket, never a type error.
    uint32_t count = 0;
    EXPECT_EQ(conn.ReadBuff(nullptr, &count), 0);
    EXPECT_EQ(conn.WaitHandle(1, 0, 0, 0), 0);
    EXPECT_TRUE(log.Contains("Handle socketHandle is INVALID_SOCKET\n"));
    EXPECT_FALSE(log.Contains("não suportado"));
    EXPECT_EQ(conn.SendBuff("x", 1), 0);
    EXPECT_TRUE(log.Contains("Client não esta conectado dentro da SendBuff\n"));
    // Disconnect of a closed object succeeds and changes nothing.
    EXPECT_EQ(conn.Disconnect(), 1);
    EXPECT_EQ(conn.Disconnect(), 1);
    EXPECT_EQ(conn.IsConnected(), 0);
    EXPECT_EQ(conn.socketHandle, -1);
}

TEST(TZeltoConexIP, FailedSendsAndReadsCloseTheConnection) {
    TestLogCapture log;
    {
        AcceptedPair pair;
        // A zero length is refused, and the refusal itself closes the connection, which the peer
        // then sees.
        EXPECT_EQ(pair.conn->SendBuff("x", 0), 0);
        EXPECT_TRUE(log.Contains(" Parametros inválidos. buffRead=["));
        EXPECT_EQ(pair.conn->IsConnected(), 0);
        EXPECT_TRUE(pair.peer.SeesClose());
    }
    {
        AcceptedPair pair;
        // A null count pointer closes the connection in the same way.
        EXPECT_EQ(pair.conn->ReadBuff(nullptr, nullptr), 0);
        EXPECT_EQ(pair.conn->IsConnected(), 0);
    }
    {
        // A peer that is gone: the send fails (no SIGPIPE ends the process) and closes.
        AcceptedPair pair;
        pair.peer.Close();
        // Data written after the peer closed can still be accepted by the kernel, so up to 8 sends
        // of 1 MiB are tried until one fails.
        const std::string data(1 << 20, 'z');
        int result = 1;
        for (int i = 0; i < 8 && result == 1; i++)
            result = pair.conn->SendBuff(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(log.Contains("Falha no SEND, PLAT_SOCKET_LASTERROR=[")) << log.Text();
        EXPECT_EQ(pair.conn->IsConnected(), 0);
    }
}

TEST(TZeltoConexIP, SendsEveryByteToAPeerThatReadsSlowly) {
    AcceptedPair pair;
    // A wait leaves the socket as the system found it; the send must not depend on that.
    ASSERT_TRUE(pair.peer.Send("go"));
    ASSERT_EQ(pair.conn->WaitHandle(1, 0, -1, -1), 1);
    // The wait may have changed the blocking mode, so the test sets blocking explicitly before the
    // send.
    ASSERT_EQ(pair.conn->SetSocketBlocking_Platform(1), 1);
    // 8 MiB filled with i*7 so that a lost, repeated or reordered byte changes the comparison.
    std::string data(8 << 20, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7);
    std::string received;
    // The reader drains the peer side concurrently; a blocking 8 MiB send could not finish while
    // nobody reads.
    std::thread reader([&] { received = pair.peer.Receive(data.size()); });
    EXPECT_EQ(pair.conn->SendBuff(data.data(), static_cast<uint32_t>(data.size())), 1);
    reader.join();
    EXPECT_TRUE(received == data) << received.size();
}

TEST(TZeltoConexIP, ABurstAboveTheReadBoundIsReadInBoundedPieces) {
    TestLogCapture log;
    AcceptedPair pair;
    // Caps each read at 1000 bytes, so the 50000 bytes take at least 50 rounds of wait and read.
    pair.conn->MaxReadLen = 1000;
    std::string data(50000, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(pair.peer.Send(data));
    std::string received;
    while (received.size() < data.size() && pair.conn->WaitHandle(1, 0, 5, 0) == 1) {
        uint32_t count = 0;
        ASSERT_EQ(pair.conn->ReadBuff(nullptr, &count), 1);
        ASSERT_LE(count, 1000u);
        received += ReadWaiting(*pair.conn);
    }
    EXPECT_TRUE(received == data) << received.size();
    // The cap is reported in the log when more bytes are waiting than one read may take.
    EXPECT_TRUE(log.Contains("Bytes aguardando acima do limite de leitura")) << log.Text();
}

TEST(TZeltoConexIP, APeerSendingOneByteAtATimeIsReadWhole) {
    AcceptedPair pair;
    const std::string message = "{\"command\":\"SEND_KAVIXINFO\"}";
    // Single-byte sends from another thread make the bytes arrive spread over several waits and
    // reads.
    std::thread writer([&] {
        for (char c : message)
            pair.peer.Send(std::string(1, c));
    });
    std::string received;
    // Pieces are appended until the whole message arrives or a wait of the given limit finds
    // nothing.
    while (received.size() < message.size() && pair.conn->WaitHandle(1, 0, 5, 0) == 1)
        received += ReadWaiting(*pair.conn);
    writer.join();
    EXPECT_EQ(received, message);
    EXPECT_EQ(pair.conn->IsConnected(), 1);
}

TEST(TZeltoConexIP, UdpConnectionSharesTheBoundSocketAndAnswersTheSender) {
    TestLogCapture log;
    BoundServer server(CONEXIP_UDP);
    // For UDP, accepting returns an object with its own descriptor for the same bound port; no
    // sender is known yet, so IP_IPV4 is empty.
    std::unique_ptr<TZeltoConexIP> conn = server.Accept();
    ASSERT_NE(conn, nullptr);
    EXPECT_STREQ(conn->IP_IPV4, "");
    EXPECT_EQ(conn->SocketType, CONEXIP_UDP);
    EXPECT_NE(conn->socketHandle, server.listen.socketHandle);

    // No datagram: the wait ends after its limit and the connection stays open.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(conn->WaitHandle(1, 0, 0, 100), 0);
    // The 100 ms limit, measured from outside, lasts at least 95 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(95));
    EXPECT_EQ(conn->IsConnected(), 1);

    // An empty datagram is no data and closes nothing.
    TestLoopbackPeer peer(SOCK_DGRAM, server.Port());
    // TestLoopbackPeer::Send sends one empty datagram, which the wait ignores.
    ASSERT_TRUE(peer.Send(""));
    EXPECT_EQ(conn->WaitHandle(1, 0, 0, 50), 0);
    EXPECT_EQ(conn->IsConnected(), 1);

    for (const std::string request : {"GIVEME_SERVERIPV4", "again"}) {
        ASSERT_TRUE(peer.Send(request));
        ASSERT_EQ(conn->WaitHandle(1, 0, 5, 0), 1);
        EXPECT_EQ(ReadWaiting(*conn), request);
        // addrFrom records the latest sender, and SendBuff sends the answer back to that address.
        EXPECT_EQ(ntohs(conn->addrFrom.sin_port), peer.OwnPort());
        ASSERT_EQ(conn->SendBuff("answer", 6), 1);
        EXPECT_EQ(peer.Receive(100), "answer");
    }

    // Closing the connection leaves the bound socket open.
    conn->Disconnect();
    TestLoopbackPeer second(SOCK_DGRAM, server.Port());
    ASSERT_TRUE(second.Send("still there"));
    // The listening object's socket still receives datagrams after the accepted object's
    // Disconnect.
    EXPECT_TRUE(TestReadable(server.listen.socketHandle, 5000));
    EXPECT_FALSE(log.Contains("Falha no CLOSESOCKET"));
}

TEST(TZeltoConexIP, EverySocketIsCloseOnExec) {
    AcceptedPair pair;
    // Close-on-exec keeps these sockets out of any child process the program starts.
    EXPECT_TRUE(IsCloseOnExec(pair.server.listen.socketHandle));
    EXPECT_TRUE(IsCloseOnExec(pair.conn->socketHandle));
    BoundServer udp(CONEXIP_UDP);
    std::unique_ptr<TZeltoConexIP> shared = udp.Accept();
    EXPECT_TRUE(IsCloseOnExec(udp.listen.socketHandle));
    EXPECT_TRUE(IsCloseOnExec(shared->socketHandle));
}

TEST(TZeltoConexIP, AdoptedHandleIsConnectedOnce) {
    TestLogCapture log;
    AcceptedPair pair;
    TZeltoConexIP other;
    // A connected object refuses to take another handle and keeps its own.
    EXPECT_EQ(pair.conn->Connect_FromExternalHandle(CONEXIP_TCP, 99), 0);
    EXPECT_TRUE(log.Contains("Conex já esta conectada, não é possivel Connect_FromExternalHandle\n"));
    // A duplicate, so the peer and the adopting object each close their own descriptor.
    const int fd = dup(pair.peer.fd);
    ASSERT_EQ(other.Connect_FromExternalHandle(CONEXIP_TCP, fd), 1);
    ASSERT_EQ(other.SendBuff("ping", 4), 1);
    ASSERT_EQ(pair.conn->WaitHandle(1, 0, 5, 0), 1);
    EXPECT_EQ(ReadWaiting(*pair.conn), "ping");
}
