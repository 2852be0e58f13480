// Test fixture: a device server on 127.0.0.1 (discovery and sessions on one free port) whose passes
// run what the test says, with the results of the passes handed back to the test thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "KavixFactorySequence.h"
#include "KavixTestDevice.h"
#include "TZeltoKavixClient.h"
#include "TZeltoKavixServer.h"
#include "TestLogCapture.h"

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
        port = KavixTest::FreePort();
        ASSERT_NE(port, 0);
        server.UDP_BIND_Hostname = "127.0.0.1";
        server.TCP_BIND_Hostname = "127.0.0.1";
        server.UDP_REDIRECT_Hostname = "127.0.0.1";
        server.UDP_BIND_Port = server.TCP_BIND_Port = server.UDP_REDIRECT_Port = port;
        server.UDP_BIND_Enabled = server.TCP_BIND_Enabled = 1;
        server.SESSION_RetryMs = 10;
    }
    void TearDown() override { server.StopServer(); }

    int Start() { return server.CreateServer(&Notified, this, &Process, this); }

    // What each pass does; the default is the factory sequence, its result handed to the test.
    std::function<int(TZeltoKavixClient*)> pass = [this](TZeltoKavixClient* Client) {
        const int result = KavixFactorySequence(Client);
        results.Push(result);
        return result;
    };

    // Whether the log has Text since Mark (a length of the log's text taken before).
    bool LoggedSince(size_t Mark, const char* Text) const {
        return log.Text().find(Text, Mark) != std::string::npos;
    }

    // Made before the server and gone after it: the server's threads log until it has stopped.
    TestLogCapture log;
    TZeltoKavixServer server;
    uint16_t port = 0;
    KavixResults results;
    std::atomic<int> notifications{0};

  private:
    static void Notified(void* Context) { ++static_cast<KavixServerTest*>(Context)->notifications; }
    static int Process(void* Context, TZeltoKavixClient* Client) {
        return static_cast<KavixServerTest*>(Context)->pass(Client);
    }
};
