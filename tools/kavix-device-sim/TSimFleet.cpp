/*
 * Runs the simulated devices over nonblocking loopback TCP from one poll loop and tallies how each
 * one ended. Run starts devices up to the concurrency limit and polls their sockets together with
 * the stop descriptor. It calls Service on each device, which completes the connect, feeds
 * received bytes to the device's TSimKavixDevice and queues its answers with their due times.
 * Flush sends those answers one piece at a time once due, and WaitMs bounds each poll by the
 * nearest due answer or deadline. Finish closes a socket once and adds the device to the shared
 * report, which Run completes with its verdict after the loop.
 */
#include "TSimFleet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "TSimKavixDevice.h"
#include "TZeltoJSON.h"
#include "ToolSupport.h"

namespace {

// No wait of the loop lasts longer, whatever it waits for.
constexpr int kWaitLimitMs = 1000;
// Like a device, discovery asks again every kDiscoveryRetryMs until an answer comes, for at most
// kDiscoveryLimitMs: a server that is still starting has not bound its port yet.
constexpr int kDiscoveryRetryMs = 200;
constexpr uint64_t kDiscoveryLimitMs = 10000;

using ToolSupport::NowMs;

// Seconds as a double give session times finer than the whole milliseconds NowMs returns.
double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// One simulated device's socket and send state. An Fd of -1 marks it finished, and Run drops it
// from active on its next pass.
struct TSimFleet::Device {
    uint32_t Index = 0;
    int Fd = -1;
    bool Connected = false;
    std::unique_ptr<TSimKavixDevice> Sim;
    // Answers waiting for their moment, in order, and the bytes being written now.
    std::deque<std::pair<uint64_t, std::string>> Queue;
    std::string Writing;
    double StartSeconds = 0;
    // Fixed at start as NowMs plus TimeoutMs; a device still open past it ends as hung.
    uint64_t DeadlineMs = 0;
};

TSimFleet::TSimFleet(const TDeviceSimOptions& Options, FILE* Record) : options(Options), record(Record) {
    target.sin_family = AF_INET;
    target.sin_addr = Options.Server;
    // The port is stored in network byte order; Discover may later replace both the address and
    // the port.
    target.sin_port = htons(Options.Port);
}

// Closes sockets that are still open without counting them; Run has already finished every device
// it tallies.
TSimFleet::~TSimFleet() {
    for (auto& device : active) {
        if (device->Fd >= 0)
            close(device->Fd);
    }
}

bool TSimFleet::Discover(std::string& Error) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zero-filled, and recv reads at most 511 bytes, so the answer always ends in a zero and can
    // be used as C text below.
    char answer[512] = {};
    ssize_t got = -1;
    const uint64_t limit = NowMs() + kDiscoveryLimitMs;
    // Each pass sends one request and waits up to kDiscoveryRetryMs, so about fifty requests go
    // out before the limit. A receive error or an empty datagram leaves got at 0 or below, which
    // also asks again.
    while (fd >= 0 && got <= 0 && NowMs() < limit) {
        // A refused send (nothing bound yet, told back by the system) is one more reason to try again.
        sendto(fd, "GIVEME_SERVERIPV4", 17, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, kDiscoveryRetryMs) > 0)
            got = recv(fd, answer, sizeof(answer) - 1, 0);
    }
    if (fd >= 0)
        close(fd);
    if (got <= 0) {
        Error =
            "no discovery answer from the server within " + std::to_string(kDiscoveryLimitMs / 1000) + " s";
        return false;
    }
    TZeltoJSON doc;
    in_addr address{};
    const char* host = doc.LoadFromMemory(answer) ? doc.GetValue(0, "ServerIPV4", nullptr) : nullptr;
    // 0 is the fallback passed in, and the range check refuses it, so a missing ServerPort is
    // rejected too.
    const int32_t port = doc.GetValue_Int("ServerPort", 0);
    if (host == nullptr || inet_pton(AF_INET, host, &address) != 1 || port <= 0 || port > 65535) {
        Error = std::string("unusable discovery answer: ") + answer;
        return false;
    }
    // The fleet stays on this computer whatever the server tells it.
    if (!TDeviceSimOptions::IsLoopbackUnicast(address)) {
        Error = std::string("the discovery answer names ") + host +
                ", which is not a loopback address; not connecting";
        return false;
    }
    target.sin_addr = address;
    target.sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

bool TSimFleet::Start(uint32_t Index) {
    // The device joins active before it connects, so a failed connect still goes through Finish
    // and counts as refused.
    auto device = std::make_unique<Device>();
    device->Index = Index;
    device->Sim = std::make_unique<TSimKavixDevice>(options, Index);
    device->StartSeconds = NowSeconds();
    device->DeadlineMs = NowMs() + options.TimeoutMs;
    device->Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    active.push_back(std::move(device));
    Device& added = *active.back();
    // A nonblocking connect normally returns EINPROGRESS; its result is read later in Service
    // through SO_ERROR.
    if (added.Fd < 0 || (connect(added.Fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0 &&
                         errno != EINPROGRESS)) {
        Finish(added, "refused");
        return false;
    }
    return true;
}

void TSimFleet::Finish(Device& Device, const char* Outcome) {
    // An Fd below 0 means the device has already finished, so it is counted once even when Run's
    // final sweep reaches it again.
    if (Device.Fd < 0)
        return;
    close(Device.Fd);
    Device.Fd = -1;
    const bool provisioned = std::strcmp(Outcome, "provisioned") == 0;
    report.Devices++;
    (provisioned ? report.Provisioned : report.Failed)++;
    report.Outcomes[Outcome]++;
    for (const std::string& result : Device.Sim->ResultsSent())
        report.Results[result]++;
    // Only a device that reached provisioned can count as written back wrong.
    if (provisioned && !Device.Sim->WrittenBack())
        report.WrittenBackWrong++;
    report.SessionMs.push_back((NowSeconds() - Device.StartSeconds) * 1000.0);
    if (record != nullptr)
        std::fprintf(record, "%s\n", Device.Sim->RecordLine(Outcome).c_str());
}

// The server has closed the session: the device is provisioned when it was configured and restarted.
void TSimFleet::Service(Device& Device, short Events) {
    // Until connected, only writability or an error shows that the connect is over; a pass with
    // neither returns here.
    if (!Device.Connected) {
        int error = 0;
        socklen_t len = sizeof(error);
        if ((Events & (POLLOUT | POLLERR | POLLHUP)) == 0)
            return;
        if (getsockopt(Device.Fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            Finish(Device, "refused");
            return;
        }
        Device.Connected = true;
    }
    // The outcome of a close is fixed before this read, from whether the device had already
    // reached Provisioned.
    const char* closed = Device.Sim->Provisioned() ? "provisioned" : "turned away";
    if ((Events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        uint8_t bytes[16384];
        const ssize_t got = recv(Device.Fd, bytes, sizeof(bytes), 0);
        // A zero-byte read, a reset or a broken pipe all mean the server ended the session.
        if (got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE))) {
            Finish(Device, closed);
            return;
        }
        if (got < 0 && errno != EAGAIN && errno != EINTR) {
            Finish(Device, "broken");
            return;
        }
        std::vector<TSimSend> answers;
        if (got > 0)
            Device.Sim->Receive(bytes, static_cast<size_t>(got), answers);
        // Each answer is due at now plus its delay: delays of 0 and 50 send the second piece 50 ms
        // after the first.
        for (TSimSend& answer : answers)
            Device.Queue.emplace_back(NowMs() + answer.DelayMs, std::move(answer.Bytes));
    }
    // Service runs on every pass even without events, so answers that have come due get sent here.
    // A send error counts as the server closing the session.
    if (!Flush(Device))
        Finish(Device, closed);
    else if (NowMs() >= Device.DeadlineMs)
        Finish(Device, "hung");
}

bool TSimFleet::Flush(Device& Device) {
    const uint64_t now = NowMs();
    // Only one non-empty piece fills Writing at a time, so each piece goes to its own send call;
    // an empty piece is passed over.
    while (Device.Writing.empty() && !Device.Queue.empty() && Device.Queue.front().first <= now) {
        Device.Writing = std::move(Device.Queue.front().second);
        Device.Queue.pop_front();
        // Pieces due apart go out apart: the next one waits for its own moment.
        if (!Device.Queue.empty() && Device.Queue.front().first > now)
            break;
    }
    if (Device.Writing.empty())
        return true;
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. A partial send leaves the rest in
    // Writing for a later pass.
    const ssize_t sent = send(Device.Fd, Device.Writing.data(), Device.Writing.size(), MSG_NOSIGNAL);
    if (sent > 0)
        Device.Writing.erase(0, static_cast<size_t>(sent));
    // Only a real send error returns false; EAGAIN means the socket buffer is full, and the bytes
    // wait.
    return sent >= 0 || errno == EAGAIN || errno == EINTR;
}

int TSimFleet::WaitMs() const {
    const uint64_t now = NowMs();
    // Example: at now 1000, with the first answer due at 1030 and the deadline at 5000, the wait
    // is 30 ms. Anything overdue gives 0, so poll returns at once.
    uint64_t wait = kWaitLimitMs;
    for (const auto& device : active) {
        if (!device->Queue.empty())
            wait = std::min(wait, device->Queue.front().first > now ? device->Queue.front().first - now : 0);
        wait = std::min(wait, device->DeadlineMs > now ? device->DeadlineMs - now : 0);
    }
    return static_cast<int>(wait);
}

TSimFleetReport TSimFleet::Run(int StopFd) {
    const double start = NowSeconds();
    uint32_t next = 0;
    std::vector<pollfd> fds;
    for (;;) {
        // Fills free slots in index order, so each index from 0 to Devices-1 starts exactly once.
        while (next < options.Devices && active.size() < options.Concurrency)
            Start(next++);
        // Runs after new devices start, so any that were refused just now are dropped on this same
        // pass along with those finished earlier.
        active.erase(std::remove_if(active.begin(), active.end(), [](const auto& d) { return d->Fd < 0; }),
                     active.end());
        if (active.empty() && next >= options.Devices)
            break;
        // Every device started so far has already ended, so the loop goes back to start more.
        if (active.empty())
            continue;
        fds.clear();
        const uint64_t now = NowMs();
        for (const auto& device : active) {
            // An answer that is not due yet waits in poll's time limit, not in a writable socket.
            const bool due = !device->Queue.empty() && device->Queue.front().first <= now;
            // Writability is requested only when there is something to learn or send; an idle
            // writable socket would wake poll at once.
            const bool wantsOut = !device->Connected || !device->Writing.empty() || due;
            fds.push_back({device->Fd, static_cast<short>(POLLIN | (wantsOut ? POLLOUT : 0)), 0});
        }
        // The stop descriptor goes last. When it is -1, poll ignores it and its revents stays 0.
        fds.push_back({StopFd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), WaitMs()) < 0 && errno != EINTR)
            break;
        if (fds.back().revents != 0)
            break;
        // fds[i] matches active[i] because active does not change between building fds and this
        // loop.
        for (size_t i = 0; i < active.size(); ++i)
            Service(*active[i], fds[i].revents);
    }
    // Devices still open count as stopped; those closed during the last pass are skipped by
    // Finish.
    for (auto& device : active)
        Finish(*device, "stopped");
    report.ElapsedSeconds = NowSeconds() - start;
    // Example: a faulty run of 5 devices is as expected only when Outcomes holds turned away=5 and
    // nothing was written back wrong.
    const auto expected = report.Outcomes.find(options.Faulty() ? "turned away" : "provisioned");
    report.AsExpected = report.Devices == options.Devices && expected != report.Outcomes.end() &&
                        expected->second == options.Devices && report.WrittenBackWrong == 0;
    return report;
}

double TSimFleetReport::SessionPercentileMs(double Fraction) const {
    if (SessionMs.empty())
        return 0;
    std::vector<double> sorted = SessionMs;
    std::sort(sorted.begin(), sorted.end());
    // The index is Fraction times the count, rounded down and capped at the last element: 10
    // sessions give index 5 for 0.5 and index 9 for 0.99.
    const size_t at =
        std::min(sorted.size() - 1, static_cast<size_t>(Fraction * static_cast<double>(sorted.size())));
    return sorted[at];
}

void TSimFleetReport::Print(FILE* Out) const {
    std::fprintf(Out, "devices: %u provisioned: %u failed: %u\n", Devices, Provisioned, Failed);
    std::fprintf(Out, "outcomes:");
    // Outcomes and results print in std::map key order.
    for (const auto& [outcome, count] : Outcomes)
        std::fprintf(Out, " %s=%u", outcome.c_str(), count);
    std::fprintf(Out, "\nanswers by result:");
    for (const auto& [result, count] : Results)
        std::fprintf(Out, " %s=%u", result.c_str(), count);
    std::fprintf(Out, "\ntexts written back other than sent: %u", WrittenBackWrong);
    std::fprintf(Out, "\nsessions per second: %.1f\nsession ms: p50=%.2f p99=%.2f\n", SessionsPerSecond(),
                 SessionPercentileMs(0.5), SessionPercentileMs(0.99));
}
