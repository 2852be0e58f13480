// Test fixture: the production server on 127.0.0.1 (sessions on a port the test holds, discovery on
// one the kernel gives the server), its
// provisioning record in a folder of the test's own. Its device server runs the production sequence
// itself, each session's last result handed back to the test thread, or, when the test sets `pass`,
// what the test says, with whatever the pass hands back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KavixTestDevice.h"
#include "TZeltoConexIPServer.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixProdServer.h"
#include "TZeltoKavixServer.h"
#include "TestLogCapture.h"
#include "TestTempDir.h"

// Values handed from the server's threads to the test, each waited for with a limit.
class KavixResults {
  public:
    static constexpr int kNone = -1000;

    void Push(int Value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            values.push_back(Value);
        }
        wake.notify_all();
    }
    // The next value, or kNone when none came within the wait.
    int Pop(int WaitMs = KavixTest::kWaitMs) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!wake.wait_for(lock, std::chrono::milliseconds(WaitMs), [this] { return !values.empty(); }))
            return kNone;
        const int value = values.front();
        values.pop_front();
        return value;
    }

  private:
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<int> values;
};

class KavixServerTest : public testing::Test {
  protected:
    void SetUp() override {
        port = held.Port();
        ASSERT_NE(port, 0);
        server.UDP_BIND_Hostname = "127.0.0.1";
        server.TCP_BIND_Hostname = "127.0.0.1";
        server.UDP_REDIRECT_Hostname = "127.0.0.1";
        server.TCP_BIND_Port = server.UDP_REDIRECT_Port = port;
        server.UDP_BIND_Port = 0;
        server.UDP_BIND_Enabled = server.TCP_BIND_Enabled = 1;
        server.SESSION_RetryMs = 10;
        prod.AuditPath = record;
    }
    void TearDown() override { prod.Stop(); }

    // The production server, or the device server alone with the test's passes. With the production
    // server, each session's last result is handed to the test as it ends (before the server's own
    // report of the end, which records it); no device can have connected before that is in place.
    // Once started, udpPort is the port discovery was bound to (0: none).
    int Start() {
        int started = 0;
        if (pass) {
            started = server.CreateServer(&Notified, this, &Process, this);
        } else {
            started = prod.Start(&Notified, this);
            prodEnded = server.SessionEnded;
            prodEndedContext = server.SessionEndedContext;
            server.SetSessionEnded(&Ended, this);
        }
        if (started)
            udpPort = static_cast<uint16_t>(server.BoundPort(CONEXIP_UDP));
        return started;
    }

    // The sessions of the provisioning record, once it has Count of them (each its columns by name);
    // fewer when they do not come within the wait.
    std::vector<std::map<std::string, std::string>> Recorded(size_t Count) {
        std::vector<std::map<std::string, std::string>> sessions;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(KavixTest::kWaitMs);
        do {
            sessions.clear();
            std::istringstream lines(FileContent(record));
            std::vector<std::string> names;
            for (std::string line; std::getline(lines, line);) {
                std::vector<std::string> fields;
                std::istringstream columns(line);
                for (std::string field; std::getline(columns, field, ',');)
                    fields.push_back(field);
                if (names.empty()) {
                    names = fields;
                    continue;
                }
                std::map<std::string, std::string>& session = sessions.emplace_back();
                for (size_t i = 0; i < fields.size() && i < names.size(); ++i)
                    session[names[i]] = fields[i];
            }
            if (sessions.size() >= Count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < limit);
        return sessions;
    }

    // What each pass does when set; unset, the production sequence runs.
    std::function<int(TZeltoKavixClient*)> pass;

    // Whether the log has Text since Mark (a length of the log's text taken before).
    bool LoggedSince(size_t Mark, const char* Text) const {
        return log.Text().find(Text, Mark) != std::string::npos;
    }

    // Made before the server and gone after it: the server's threads log until it has stopped.
    TestLogCapture log;
    TestTempDir folder;
    const std::string record = folder / "provisioning.csv";
    TZeltoKavixProdServer prod;
    TZeltoKavixServer& server = prod.kavixServer;
    // The sessions' port, held from before the server starts until after it has stopped.
    TestHeldPort held;
    uint16_t port = 0;
    uint16_t udpPort = 0;
    KavixResults results;
    std::atomic<int> notifications{0};
    TKavixSessionEnded prodEnded = nullptr;
    void* prodEndedContext = nullptr;

  private:
    static void Ended(void* Context, TZeltoKavixClient* Client, int Passes, int LastResult) {
        auto* self = static_cast<KavixServerTest*>(Context);
        self->results.Push(LastResult);
        if (self->prodEnded != nullptr)
            self->prodEnded(self->prodEndedContext, Client, Passes, LastResult);
    }
    static void Notified(void* Context) { ++static_cast<KavixServerTest*>(Context)->notifications; }
    static int Process(void* Context, TZeltoKavixClient* Client) {
        return static_cast<KavixServerTest*>(Context)->pass(Client);
    }
};
