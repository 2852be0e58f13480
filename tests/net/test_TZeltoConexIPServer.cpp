// The IP server on loopback: clients on their own threads, the single UDP client, the stop with its
// prompt wake-up, and a start again on the same port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "TZeltoConexIPServer.h"
#include "TestLogCapture.h"
#include "TestLoopbackPeer.h"

namespace {

// Bound on every wait in these tests, in Shared::WaitFor and StopsPromptly, so a server that never
// answers fails a check after ten seconds.
constexpr auto kLimit = std::chrono::seconds(10);

// What the processing functions report to the test, and what they wait for.
struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    // Processing functions now between Enter and Leave; maxRunning keeps its highest value, so two
    // clients served at once leave it at 2 and clients served one after another leave it at 1.
    int running = 0;
    int maxRunning = 0;
    int calls = 0;
    // Stays -1 until WaitForever or SendFlood stores its call's result, so a function that never
    // got that far cannot pass as a 0.
    int waitResult = -1;
    int sawServerRunning = -1;
    uint32_t firstCount = 0;

    // Notifies under the lock, so a WaitFor already waiting re-checks its predicate against the
    // new counts.
    void Enter() {
        std::lock_guard<std::mutex> guard(lock);
        calls++;
        running++;
        maxRunning = std::max(maxRunning, running);
        changed.notify_all();
    }
    void Leave() {
        std::lock_guard<std::mutex> guard(lock);
        running--;
        changed.notify_all();
    }
    // The predicate runs under the lock on each wake-up; the call returns false once kLimit passes
    // without it holding, so an ASSERT_TRUE around it fails instead of blocking the test.
    template <typename Predicate>
    bool WaitFor(Predicate Done) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kLimit, [&] { return Done(*this); });
    }
};

uint16_t PortOf(TZeltoConexIPServer& Server) {
    // The servers start on port 0, and the peers connect to the port this reads back from the
    // listening socket.
    return TestBoundPort(Server.conexListen.socketHandle);
}

uint32_t ClientCount(TZeltoConexIPServer& Server) {
    // Reads the count under the list's own mutex, because the server's threads add and release
    // clients while the test reads it.
    TZeltoMutex::Guard guard(Server.ListClients.Mutex);
    return Server.ListClients.Count;
}

// Reads whatever the client sends until it has Len bytes: the wait, count and read of the protocol.
std::string ReadMessage(TZeltoConexIP* Client, size_t Len) {
    std::string data;
    // Ends early, returning a shorter text, when the wait gives anything but 1, as it does when
    // the stop wakes it; bytes sent in pieces are appended until Len is reached.
    while (data.size() < Len && Client->WaitHandle(1, 0, -1, -1) == 1) {
        uint32_t count = 0;
        // A null buffer only asks how many bytes are on offer; the second call reads that many,
        // and the append uses the count that call leaves.
        if (Client->ReadBuff(nullptr, &count) != 1)
            break;
        std::string chunk(count, '\0');
        if (Client->ReadBuff(chunk.data(), &count) != 1)
            break;
        data.append(chunk.data(), count);
    }
    return data;
}

// Echoes one 5-byte message once both of the first two clients run at once.
int EchoWhenTwoRun(TZeltoConexIPServer*, TZeltoConexIP* Client, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    shared->Enter();
    // If the server served clients one at a time, the first would sit here until kLimit ran out
    // and maxRunning would end at 1, failing the test's check of 2.
    shared->WaitFor([](const Shared& s) { return s.maxRunning >= 2; });
    const std::string message = ReadMessage(Client, 5);
    Client->SendBuff(message.data(), static_cast<uint32_t>(message.size()));
    shared->Leave();
    return 0;
}

int EchoOnce(TZeltoConexIPServer*, TZeltoConexIP* Client, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    shared->Enter();
    const std::string message = ReadMessage(Client, 5);
    Client->SendBuff(message.data(), static_cast<uint32_t>(message.size()));
    shared->Leave();
    return 0;
}

// Waits for data without a time limit, as the device sessions do.
int WaitForever(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    shared->Enter();
    // The peer never sends, so only the stop can end this wait; the test expects it to return 0.
    const int result = Client->WaitHandle(1, 0, -1, -1);
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->waitResult = result;
        // The test expects 0 here: the flag is already cleared when the stop wakes this wait.
        shared->sawServerRunning = Server->ServerRunning;
    }
    shared->Leave();
    return 0;
}

// Sends far more than a peer that never reads can take: the send waits for room.
int SendFlood(TZeltoConexIPServer*, TZeltoConexIP* Client, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    shared->Enter();
    // 64 << 20 is 67,108,864 bytes, far more than the loopback buffers hold, so with a peer that
    // never reads the send is still waiting for room when the stop comes.
    const std::string flood(64 << 20, 'f');
    const int result = Client->SendBuff(flood.data(), static_cast<uint32_t>(flood.size()));
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->waitResult = result;
    }
    shared->Leave();
    return 0;
}

// Serves datagrams as the discovery service does, until the server stops.
int UdpEcho(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    shared->Enter();
    // A wait that returns anything but 1 just loops back to these checks, so clearing
    // ServerRunning ends the loop.
    while (Client->IsConnected() && Server->ServerRunning) {
        if (Client->WaitHandle(1, 0, 0, 100) != 1)
            continue;
        uint32_t count = 0;
        char buffer[512];
        // A datagram bigger than the 512-byte buffer is skipped before it is read, so the read
        // never writes past the buffer.
        if (Client->ReadBuff(nullptr, &count) != 1 || count > sizeof(buffer))
            continue;
        if (Client->ReadBuff(buffer, &count) == 1)
            Client->SendBuff(buffer, count);
    }
    shared->Leave();
    return 0;
}

// Enters and leaves at once; the UDP test uses it to show that a client whose function returned is
// not started again.
int ReturnAtOnce(TZeltoConexIPServer*, TZeltoConexIP*, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    shared->Enter();
    shared->Leave();
    return 0;
}

// Reports the count the client is offered for a burst above its bound.
int CountBurst(TZeltoConexIPServer*, TZeltoConexIP* Client, void* Param) {
    auto* shared = static_cast<Shared*>(Param);
    uint32_t count = 0;
    // The burst is 200000 bytes; the test expects a count from 1 to 4096, the MaxReadLen the
    // client takes from conexListen.
    if (Client->WaitHandle(1, 0, 5, 0) == 1)
        Client->ReadBuff(nullptr, &count);
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->firstCount = count;
    }
    // Entered only after firstCount is stored, so a test waiting for calls == 1 reads a settled
    // count.
    shared->Enter();
    shared->Leave();
    return 0;
}

// Runs the stop on another thread, so that a stop that hangs fails the test instead of hanging it.
bool StopsPromptly(TZeltoConexIPServer& Server) {
    auto stopped = std::async(std::launch::async, [&] { return Server.StopServer(); });
    // True only when StopServer returns within kLimit and returns 1; a second stop on a stopped
    // server returns 0.
    return stopped.wait_for(kLimit) == std::future_status::ready && stopped.get() == 1;
}

}  // namespace

TEST(TZeltoConexIPServer, TwoTcpClientsAreServedAtOnce) {
    // With the log on, so that its lines from the server's threads are part of what runs at once.
    TestLogCapture log;
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, EchoWhenTwoRun, &shared), 1);
    EXPECT_EQ(server.ServerRunning, 1);
    TestLoopbackPeer first(SOCK_STREAM, PortOf(server));
    TestLoopbackPeer second(SOCK_STREAM, PortOf(server));
    ASSERT_TRUE(first.Send("one!!") && second.Send("two!!"));
    // The second peer is read first, so the check does not depend on which client the server took
    // first.
    EXPECT_EQ(second.Receive(5), "two!!");
    EXPECT_EQ(first.Receive(5), "one!!");
    // The server closes each connection once its processing function has returned.
    EXPECT_TRUE(first.SeesClose() && second.SeesClose());
    EXPECT_EQ(shared.maxRunning, 2);
    EXPECT_TRUE(StopsPromptly(server));
    EXPECT_EQ(ClientCount(server), 0u);
    EXPECT_TRUE(log.Contains("<FunClientProcess client=[")) << log.Text();
}

TEST(TZeltoConexIPServer, StartingARunningServerFailsAndKeepsTheFirstFunction) {
    Shared shared;
    Shared other;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, EchoOnce, &shared), 1);
    // A start on a running server returns 0, with or without a function, and leaves the first one
    // in place.
    EXPECT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, ReturnAtOnce, &other), 0);
    EXPECT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0), 0);
    TestLoopbackPeer peer(SOCK_STREAM, PortOf(server));
    ASSERT_TRUE(peer.Send("hello"));
    EXPECT_EQ(peer.Receive(5), "hello");
    // ReturnAtOnce never ran: the echo came from EchoOnce.
    EXPECT_EQ(other.calls, 0);
}

TEST(TZeltoConexIPServer, AServerOnAPortInUseDoesNotStart) {
    TestLogCapture log;
    TZeltoConexIPServer first;
    ASSERT_EQ(first.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0), 1);
    TZeltoConexIPServer second;
    // Binding the port the first server holds must fail.
    EXPECT_EQ(second.StartServer(CONEXIP_TCP, 0, "127.0.0.1", PortOf(first)), 0);
    EXPECT_TRUE(log.Contains("Falha no BIND, PLAT_SOCKET_LASTERROR=[98]")) << log.Text();
    EXPECT_EQ(second.ServerRunning, 0);
    // Stopping a server that never started returns 0.
    EXPECT_EQ(second.StopServer(), 0);
}

TEST(TZeltoConexIPServer, StopWakesAClientWaitingWithoutLimitAndTheAcceptWait) {
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, WaitForever, &shared), 1);
    const uint16_t port = PortOf(server);
    TestLoopbackPeer peer(SOCK_STREAM, port);
    // Stop only once the session is inside its unbounded wait, so the stop must wake it.
    ASSERT_TRUE(shared.WaitFor([](const Shared& s) { return s.running == 1; }));
    EXPECT_EQ(ClientCount(server), 1u);

    ASSERT_TRUE(StopsPromptly(server));
    EXPECT_EQ(shared.waitResult, 0);
    EXPECT_EQ(shared.sawServerRunning, 0);
    EXPECT_EQ(server.ServerRunning, 0);
    EXPECT_EQ(ClientCount(server), 0u);
    EXPECT_EQ(server.conexListen.IsConnected(), 0);
    EXPECT_TRUE(peer.SeesClose());
    // Nothing listens any more.
    TestLoopbackPeer late(SOCK_STREAM, port);
    // The listening socket is closed, so a new connect fails.
    EXPECT_FALSE(late.connected);
    EXPECT_EQ(server.StopServer(), 0);
}

TEST(TZeltoConexIPServer, StopEndsASendThatWaitsForRoom) {
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, SendFlood, &shared), 1);
    TestLoopbackPeer peer(SOCK_STREAM, PortOf(server));
    // The function has entered, though the send may not yet be waiting; the stop has to end it
    // either way.
    ASSERT_TRUE(shared.WaitFor([](const Shared& s) { return s.calls == 1; }));
    ASSERT_TRUE(StopsPromptly(server));
    EXPECT_EQ(shared.waitResult, 0);
}

TEST(TZeltoConexIPServer, AStoppedServerStartsAgainOnTheSamePort) {
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, EchoOnce, &shared), 1);
    const uint16_t port = PortOf(server);
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        // The server closes first, so its side of each session lingers in TIME_WAIT.
        TestLoopbackPeer peer(SOCK_STREAM, port);
        ASSERT_TRUE(peer.Send("again"));
        EXPECT_EQ(peer.Receive(5), "again");
        EXPECT_TRUE(peer.SeesClose());
        ASSERT_TRUE(StopsPromptly(server));
        // Started again without a function: the calls reaching 3 show the server keeps EchoOnce
        // from the first start.
        ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", port), 1);
        EXPECT_EQ(PortOf(server), port);
    }
    EXPECT_EQ(shared.calls, 3);
}

TEST(TZeltoConexIPServer, FinishedClientsAreReleasedWhileTheServerRuns) {
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, EchoOnce, &shared), 1);
    // Thirty sessions one after another, each ended by the server before the next connects.
    for (int i = 0; i < 30; i++) {
        TestLoopbackPeer peer(SOCK_STREAM, PortOf(server));
        ASSERT_TRUE(peer.Send("ping!"));
        ASSERT_EQ(peer.Receive(5), "ping!");
        ASSERT_TRUE(peer.SeesClose());
    }
    // Each accept releases the clients that were done by then: a handful at most are left.
    EXPECT_LE(ClientCount(server), 3u);
    EXPECT_EQ(shared.calls, 30);
}

TEST(TZeltoConexIPServer, UdpServerHandsOutOneClientThatServesEveryDatagram) {
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_UDP, 1, "127.0.0.1", 0, UdpEcho, &shared), 1);
    const uint16_t port = PortOf(server);
    for (int i = 0; i < 3; i++) {
        // Each peer is a new socket with its own source port, yet a single client serves them all.
        TestLoopbackPeer peer(SOCK_DGRAM, port);
        const std::string request = "GIVEME_SERVERIPV4 " + std::to_string(i);
        ASSERT_TRUE(peer.Send(request));
        EXPECT_EQ(peer.Receive(512), request);
    }
    EXPECT_EQ(ClientCount(server), 1u);
    EXPECT_TRUE(StopsPromptly(server));
    // One UdpEcho call served all three datagrams.
    EXPECT_EQ(shared.calls, 1);
    EXPECT_EQ(ClientCount(server), 0u);

    // After the stop the port is free again, for UDP too.
    ASSERT_EQ(server.StartServer(CONEXIP_UDP, 0, "127.0.0.1", port, UdpEcho, &shared), 1);
    TestLoopbackPeer peer(SOCK_DGRAM, port);
    ASSERT_TRUE(peer.Send("back"));
    EXPECT_EQ(peer.Receive(512), "back");
}

TEST(TZeltoConexIPServer, UdpClientThatReturnsAtOnceIsNeverReplaced) {
    Shared shared;
    TZeltoConexIPServer server;
    ASSERT_EQ(server.StartServer(CONEXIP_UDP, 0, "127.0.0.1", 0, ReturnAtOnce, &shared), 1);
    // Wait until the one UDP client's function has entered and left.
    ASSERT_TRUE(shared.WaitFor([](const Shared& s) { return s.calls == 1 && s.running == 0; }));
    TestLoopbackPeer peer(SOCK_DGRAM, PortOf(server));
    ASSERT_TRUE(peer.Send("anyone?"));
    // The finished client stays in the list, and the datagram does not start another.
    EXPECT_EQ(ClientCount(server), 1u);
    EXPECT_TRUE(StopsPromptly(server));
    EXPECT_EQ(shared.calls, 1);
}

TEST(TZeltoConexIPServer, ClientsInheritTheReadBound) {
    Shared shared;
    TZeltoConexIPServer server;
    // Set on the listening connection before the start, so clients created from it carry this
    // bound.
    server.conexListen.MaxReadLen = 4096;
    ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, CountBurst, &shared), 1);
    TestLoopbackPeer peer(SOCK_STREAM, PortOf(server));
    ASSERT_TRUE(peer.Send(std::string(200000, 'x')));
    ASSERT_TRUE(shared.WaitFor([](const Shared& s) { return s.calls == 1; }));
    EXPECT_GT(shared.firstCount, 0u);
    EXPECT_LE(shared.firstCount, 4096u);
}

TEST(TZeltoConexIPServer, DestroyingARunningServerStopsItsThreads) {
    Shared shared;
    {
        TZeltoConexIPServer server;
        // The server is destroyed at the end of this scope while its client is still in the
        // unbounded wait.
        ASSERT_EQ(server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, WaitForever, &shared), 1);
        TestLoopbackPeer peer(SOCK_STREAM, PortOf(server));
        ASSERT_TRUE(shared.WaitFor([](const Shared& s) { return s.running == 1; }));
    }
    // Running back at 0 shows that destroying the server woke the client and waited for its
    // function to leave.
    EXPECT_EQ(shared.running, 0);
    EXPECT_EQ(shared.waitResult, 0);
}
