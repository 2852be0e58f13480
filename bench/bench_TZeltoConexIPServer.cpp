// The IP server on loopback, each against a minimal server written here with blocking sockets and
// one thread per client, measured in the same run:
// - TCP sessions per second with 100 clients at once, each: connect, send 200 bytes, read the
//   200-byte answer, close (goal: at least 0.8x the reference);
// - UDP request and answer pairs per second (goal: 20,000 per second);
// - the processor time of started servers left idle for 10 s (goal: under 1 % of a core).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BenchCpuTime.h"
#include "TZeltoConexIPServer.h"
#include "TestLoopbackPeer.h"

namespace {

// Each request and answer is this many bytes; a session counts as done only when exactly this many
// have come back.
constexpr size_t kMessage = 200;
constexpr int kConcurrent = 100;
// With 100 open at a time, each timed iteration opens and closes 1000 connections.
constexpr int kSessionsPerIteration = 1000;
constexpr double kGoalUdpPairsPerSecond = 20000.0;
constexpr int kIdleSeconds = 10;

// ---- The client side: many sessions at once from one thread, the same for both servers.

struct Session {
    // -1 means the slot has no open socket; poll ignores such entries.
    int fd = -1;
    // Sending comes first and stops at kMessage; receiving follows, also up to kMessage.
    size_t sent = 0;
    size_t received = 0;
};

// Resets the slot so counters from the previous session there do not carry over.
bool StartSession(Session* S, uint16_t Port) {
    *S = Session{};
    S->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in to = TestLoopbackAddress(Port);
    // The socket is non-blocking, so connect normally returns at once with EINPROGRESS; completion
    // shows up later as POLLOUT.
    return S->fd >= 0 &&
           (connect(S->fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 || errno == EINPROGRESS);
}

// Moves one session on by what poll reported: 1 done, 0 not yet, -1 failed.
int StepSession(Session* S, short Events) {
    static const std::string request(kMessage, 'q');
    char answer[kMessage];
    // While the request is unsent, one send is made per poll event; a partial send only advances
    // the count and waits for the next POLLOUT.
    if (S->sent < kMessage && (Events & POLLOUT) != 0) {
        const ssize_t n = send(S->fd, request.data() + S->sent, kMessage - S->sent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN ? 0 : -1;
        S->sent += static_cast<size_t>(n);
        return 0;
    }
    // A session still sending that gets an event other than POLLOUT falls through to this receive,
    // whose result decides it.
    if ((Events & (POLLIN | POLLHUP | POLLERR)) == 0)
        return 0;
    // Asks for no more than is still missing, so the answer buffer cannot overflow.
    const ssize_t n = recv(S->fd, answer, kMessage - S->received, 0);
    // Zero means the server closed before the full answer and counts as failure; EAGAIN is a
    // wakeup with nothing to read.
    if (n <= 0)
        return n < 0 && errno == EAGAIN ? 0 : -1;
    S->received += static_cast<size_t>(n);
    return S->received == kMessage ? 1 : 0;
}

// Runs Total sessions, Concurrent at a time; the number that failed.
int RunSessions(uint16_t Port, int Concurrent, int Total) {
    std::vector<Session> sessions(static_cast<size_t>(Concurrent));
    std::vector<pollfd> fds(sessions.size());
    int started = 0;
    int finished = 0;
    int failed = 0;
    // All slots are filled up front; started counts attempts, including those that failed at once.
    for (auto& s : sessions) {
        failed += StartSession(&s, Port) ? 0 : 1;
        started++;
    }
    while (finished + failed < Total) {
        for (size_t i = 0; i < sessions.size(); i++)
            fds[i] =
                pollfd{sessions[i].fd, static_cast<short>(sessions[i].sent < kMessage ? POLLOUT : POLLIN), 0};
        // Five seconds with nothing ready, or a poll error, ends the run, counting what is
        // unfinished as failed instead of waiting forever.
        if (poll(fds.data(), fds.size(), 5000) <= 0)
            return failed + Total - finished;
        for (size_t i = 0; i < sessions.size(); i++) {
            if (sessions[i].fd < 0 || fds[i].revents == 0)
                continue;
            const int step = StepSession(&sessions[i], fds[i].revents);
            if (step == 0)
                continue;
            // A finished or failed session frees its slot, which is refilled until Total have
            // started: with 100 at a time and Total 1000, 900 start here, and the last 100 slots
            // to free stay closed.
            close(sessions[i].fd);
            sessions[i].fd = -1;
            (step > 0 ? finished : failed)++;
            if (started < Total) {
                failed += StartSession(&sessions[i], Port) ? 0 : 1;
                started++;
            }
        }
    }
    return failed;
}

// ---- Ours.

int EchoSession(TZeltoConexIPServer*, TZeltoConexIP* Client, void*) {
    char buffer[kMessage];
    uint32_t have = 0;
    // When the wait reports no data, the loop stops and whatever part has arrived is still echoed.
    while (have < kMessage && Client->WaitHandle(1, 0, -1, -1) == 1) {
        // len goes in as the room left and comes back as the count read, which advances have.
        uint32_t len = kMessage - have;
        if (Client->ReadBuff(buffer + have, &len) != 1)
            return 0;
        have += len;
    }
    Client->SendBuff(buffer, have);
    return 0;
}

// The discovery service's loop: wait 100 ms at a time, count, read, answer the sender.
int UdpAnswer(TZeltoConexIPServer* Server, TZeltoConexIP* Client, void*) {
    char buffer[512];
    // Each wait ends after 100 ms, so ServerRunning is rechecked that often even with no traffic;
    // this loop is what the idle benchmark leaves running.
    while (Client->IsConnected() && Server->ServerRunning) {
        uint32_t count = 0;
        // Only a datagram whose size fits the buffer is read and sent back.
        if (Client->WaitHandle(1, 0, 0, 100) != 1 || Client->ReadBuff(nullptr, &count) != 1 ||
            count > sizeof(buffer))
            continue;
        if (Client->ReadBuff(buffer, &count) == 1)
            Client->SendBuff(buffer, count);
    }
    return 0;
}

// ---- The references: blocking sockets, one thread per client.

class BlockingEchoServer {
  public:
    // Binding to port 0 lets the kernel pick a free loopback port, read back into port. Only a
    // stream socket listens. The loop thread starts last, once listenFd is set up.
    explicit BlockingEchoServer(int Type) : type(Type) {
        listenFd = socket(AF_INET, Type | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        const sockaddr_in own = TestLoopbackAddress(0);
        bind(listenFd, reinterpret_cast<const sockaddr*>(&own), sizeof(own));
        if (Type == SOCK_STREAM)
            listen(listenFd, SOMAXCONN);
        port = TestBoundPort(listenFd);
        loop = std::thread(
            Type == SOCK_STREAM ? &BlockingEchoServer::AcceptLoop : &BlockingEchoServer::DatagramLoop, this);
    }
    ~BlockingEchoServer() {
        stopping = true;
        // Ends a blocked accept or receive.
        shutdown(listenFd, SHUT_RDWR);
        // Joined only after stopping is set and shutdown has woken it, so it sees the flag and
        // leaves.
        loop.join();
        // Detached client threads still decrement active through this, so the object waits for
        // them before its members go away.
        while (active.load() > 0)
            std::this_thread::yield();
        close(listenFd);
    }
    uint16_t port = 0;

  private:
    void AcceptLoop() {
        while (!stopping) {
            // After shutdown in the destructor, accept fails and the loop then finds stopping set;
            // other failures are retried.
            const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // Counted before the thread starts, so the destructor cannot miss a thread that has
            // not yet run.
            active++;
            std::thread([this, client] {
                char buffer[kMessage];
                size_t have = 0;
                // Reads until the full request or end of stream, then echoes what came in and
                // closes.
                while (have < kMessage) {
                    const ssize_t n = recv(client, buffer + have, kMessage - have, 0);
                    if (n <= 0)
                        break;
                    have += static_cast<size_t>(n);
                }
                send(client, buffer, have, MSG_NOSIGNAL);
                close(client);
                active--;
            }).detach();
        }
    }
    void DatagramLoop() {
        char buffer[512];
        while (!stopping) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof(from);
            // Each datagram goes back to its sender's address; anything beyond 512 bytes is cut
            // off by recvfrom.
            const ssize_t n =
                recvfrom(listenFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n > 0)
                sendto(listenFd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL,
                       reinterpret_cast<sockaddr*>(&from), fromLen);
        }
    }

    int type;
    int listenFd = -1;
    // Set by the destructor and read by the loop thread.
    std::atomic<bool> stopping{false};
    // Raised by the accept thread and lowered by each client thread.
    std::atomic<int> active{0};
    std::thread loop;
};

void MeasureSessions(benchmark::State& state, uint16_t Port) {
    int failed = 0;
    // Failures are summed over all iterations and reported after the loop, so a bad round does not
    // stop the timing midway.
    for (auto _ : state)
        failed += RunSessions(Port, kConcurrent, kSessionsPerIteration);
    if (failed > 0)
        state.SkipWithError("sessions failed");
    // Items are sessions, so the report reads as sessions per second; 5 iterations count 5000.
    state.SetItemsProcessed(state.iterations() * kSessionsPerIteration);
}

void MeasureUdpPairs(benchmark::State& state, uint16_t Port) {
    // One peer socket for the whole run; each iteration is one request and its answer, so pairs
    // run strictly one after another.
    TestLoopbackPeer peer(SOCK_DGRAM, Port);
    const std::string request = "GIVEME_SERVERIPV4";
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // An answer that differs from the request counts as missing too.
        if (!peer.Send(request) || peer.Receive(512, 1000) != request) {
            state.SkipWithError("an answer went missing");
            break;
        }
    }
    // Timed with its own clock around the loop: 30,000 pairs in 1.5 s give 20,000 per second and
    // an x_goal of 1.0.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double perSecond = static_cast<double>(state.iterations()) / seconds;
    state.counters["pairs_per_s"] = perSecond;
    state.counters["x_goal"] = perSecond / kGoalUdpPairsPerSecond;
    state.SetItemsProcessed(state.iterations());
}

void BM_IPServer_TcpSessions(benchmark::State& state) {
    TZeltoConexIPServer server;
    // StartServer reports success with 1; the listening port is read back from its socket handle.
    if (server.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, EchoSession, nullptr) != 1) {
        state.SkipWithError("the server did not start");
        return;
    }
    MeasureSessions(state, TestBoundPort(server.conexListen.socketHandle));
}
BENCHMARK(BM_IPServer_TcpSessions)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BlockingEchoServer_TcpSessions(benchmark::State& state) {
    // Same client code and message size as for ours, so only the server differs.
    BlockingEchoServer server(SOCK_STREAM);
    MeasureSessions(state, server.port);
}
BENCHMARK(BM_BlockingEchoServer_TcpSessions)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IPServer_UdpPairs(benchmark::State& state) {
    TZeltoConexIPServer server;
    if (server.StartServer(CONEXIP_UDP, 0, "127.0.0.1", 0, UdpAnswer, nullptr) != 1) {
        state.SkipWithError("the server did not start");
        return;
    }
    MeasureUdpPairs(state, TestBoundPort(server.conexListen.socketHandle));
}
BENCHMARK(BM_IPServer_UdpPairs)->UseRealTime();

void BM_BlockingEchoServer_UdpPairs(benchmark::State& state) {
    BlockingEchoServer server(SOCK_DGRAM);
    MeasureUdpPairs(state, server.port);
}
BENCHMARK(BM_BlockingEchoServer_UdpPairs)->UseRealTime();

// A TCP server with one session waiting for data without a limit, and a UDP server in its 100 ms
// wait loop, left alone: the whole process's processor time over the idle span.
void BM_IPServer_IdleCpu(benchmark::State& state) {
    TZeltoConexIPServer tcp;
    TZeltoConexIPServer udp;
    if (tcp.StartServer(CONEXIP_TCP, 0, "127.0.0.1", 0, EchoSession, nullptr) != 1 ||
        udp.StartServer(CONEXIP_UDP, 0, "127.0.0.1", 0, UdpAnswer, nullptr) != 1) {
        state.SkipWithError("the servers did not start");
        return;
    }
    // A client that connects and never sends keeps one EchoSession in its wait with no limit.
    TestLoopbackPeer idleClient(SOCK_STREAM, TestBoundPort(tcp.conexListen.socketHandle));
    double percent = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(RUSAGE_SELF);
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        // Processor seconds over the span as a percentage of one core: 0.05 s in 10 s gives 0.5 %.
        // The count covers the benchmark's own thread too.
        percent = (CpuSeconds(RUSAGE_SELF) - before) / kIdleSeconds * 100.0;
    }
    state.counters["cpu_percent_of_core"] = percent;
    state.counters["goal_percent"] = 1.0;
}
// A single iteration, since it already sleeps kIdleSeconds.
BENCHMARK(BM_IPServer_IdleCpu)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
