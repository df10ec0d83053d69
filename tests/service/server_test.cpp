#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "common/task_pool.h"
#include "platform/net.h"
#include "service/http_response.h"
#include "service/lifecycle.h"
#include "service/routes.h"
#include "service/server.h"

using namespace nimbalo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

Index two_files() {
    Index ix;
    ix.names = "note.txt";
    ix.entries.push_back({0, 8, kRootParent, false, 0, 0});
    return ix;
}

// Fake engine: every entry whose path contains the text, up to limit.
Result<std::vector<SearchHit>> fake_search(const Index& ix, std::string_view q, uint64_t limit, bool, SteadyTime) {
    if (q.empty()) return fail("empty query");
    std::vector<SearchHit> hits;
    for (const auto& e : ix.entries)
        if (ix.path_of(e).find(q) != std::string_view::npos && hits.size() < limit)
            hits.push_back({ix.path_of(e), ix.name_of(e), e.size, e.modified, e.is_dir});
    return hits;
}

// A served IndexService on a free loopback port, stopped and joined on destruction.
struct Served {
    IndexService service{IndexSource{[] { return Result<Index>(two_files()); }, "", 'C'}};
    std::atomic<bool> stop{false};
    uint16_t port = 0;
    std::thread loop;

    explicit Served(ServerLimits limits = {}, SearchFn search = fake_search) {
        EXPECT_TRUE(service.start().ok());
        platform::net_startup();
        std::mt19937 rng(20261209);  // fixed seed; the port only needs to be free
        for (int tries = 0; tries < 50 && port == 0; ++tries) {
            const uint16_t p = uint16_t(20000 + rng() % 30000);
            auto l = platform::listen_tcp("127.0.0.1", p, 128);
            if (!l) continue;
            port = p;
            const Routes routes{service, search, p, limits.costly_bound};
            auto handler = std::make_shared<const RequestHandler>(RequestHandler{
                [p](std::string_view r) { return request_cost(r, p); },
                [routes](std::string_view r, SteadyTime arrived) { return routes.answer(r, arrived); },
                [routes](std::string_view r) { return routes.too_busy(r); }});
            loop = std::thread([this, l = std::move(*l), handler, limits]() mutable {
                run_accept_loop(std::move(l), stop, handler, limits);
            });
        }
        EXPECT_NE(port, 0);
    }
    ~Served() {
        stop = true;
        loop.join();
    }
    platform::Socket connect() {
        auto s = platform::connect_tcp("127.0.0.1", port, 2000);
        EXPECT_TRUE(s.ok());
        (void)s->set_timeouts(5000, 5000);
        return std::move(*s);
    }
};

std::string read_all(platform::Socket& s) {
    std::string out;
    char buf[4096];
    for (;;) {
        auto n = s.receive(buf);
        if (!n || *n == 0) return out;
        out.append(buf, *n);
    }
}

std::string body_of(const std::string& response) {
    const size_t p = response.find("\r\n\r\n");
    return p == std::string::npos ? "<no head>" : response.substr(p + 4);
}

std::string ask(Served& srv, std::string_view request) {
    auto s = srv.connect();
    EXPECT_TRUE(s.send_all(request).ok());
    return read_all(s);
}

}  // namespace

TEST(Server, AnswersEveryRoute) {
    Served srv;
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(ask(srv, "GET /health" + host), http::response("ok"));
    EXPECT_EQ(body_of(ask(srv, "GET /status" + host)), "{\"entries\": 1}");
    EXPECT_EQ(body_of(ask(srv, "GET /search?q=note&limit=5" + host)),
              R"({"by_path":false,"count":1,"error":null,"query":"note","results":["C:\\note.txt"]})");
    EXPECT_EQ(body_of(ask(srv, "GET /search?q=" + host)),
              R"({"by_path":false,"count":0,"error":"empty query","query":"","results":[]})");
    EXPECT_EQ(body_of(ask(srv, "GET /nothing" + host)), "Nimbalo service");
    EXPECT_EQ(body_of(ask(srv, "GET /search?q=note HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://x\r\n\r\n")),
              "Nimbalo service");
}

TEST(Server, RequestSplitAcrossSendsIsReadWhole) {
    Served srv;
    auto s = srv.connect();
    ASSERT_TRUE(s.send_all("GET /sta").ok());
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(s.send_all("tus HTTP/1.1\r\nHost: 127.0.0.1\r\n").ok());
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(s.send_all("\r\n").ok());
    EXPECT_EQ(body_of(read_all(s)), "{\"entries\": 1}");
}

TEST(Server, NoLineFeedWithinTheCapGetsTheFallback) {
    Served srv;
    auto s = srv.connect();
    ASSERT_TRUE(s.send_all("GET /status" + std::string(8192, 'x')).ok());
    EXPECT_EQ(body_of(read_all(s)), "Nimbalo service");
}

TEST(Server, LargeBodyAfterTheHeadStillGetsItsAnswerNotAReset) {
    Served srv;
    auto s = srv.connect();
    ASSERT_TRUE(s.send_all("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 30000\r\n\r\n" + std::string(30000, 'b')).ok());
    EXPECT_EQ(body_of(read_all(s)), "{\"entries\": 1}");
}

TEST(Server, SilentClientsAreCutOffAndDoNotBlockOthers) {
    ServerLimits limits;
    limits.request_timeout_ms = 5000;
    Served srv(limits);
    auto idle = srv.connect();  // says nothing
    const auto t0 = Clock::now();
    EXPECT_EQ(body_of(ask(srv, "GET /health HTTP/1.1\n\n")), "ok");
    // Behind the silent client it would wait out the client's 5 s; the margin is for a loaded machine.
    EXPECT_LT(Clock::now() - t0, 2500ms);
    EXPECT_EQ(body_of(read_all(idle)), "Nimbalo service");  // after its time-out
}

TEST(Server, AnsweredConnectionsOutliveTheirDeadlineHarmlessly) {
    ServerLimits limits;
    limits.request_timeout_ms = 300;
    Served srv(limits);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(body_of(ask(srv, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), "ok") << round;
        std::this_thread::sleep_for(500ms);  // past the deadline of the answered connection
    }
}

TEST(Server, TheDeadlineRunsFromAcceptNotFromTheLastByte) {
    ServerLimits limits;
    limits.request_timeout_ms = 500;
    Served srv(limits);
    auto slow = srv.connect();
    const std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // One byte every 100 ms would take 4 s; each byte used to restart the time-out.
    std::thread trickle([&] {
        for (const char c : request) {
            if (!slow.send_all(std::string_view(&c, 1)).ok()) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_EQ(body_of(read_all(slow)), "Nimbalo service");
    trickle.join();
}

TEST(Server, ManyIdleConnectionsDoNotHoldOffAClient) {
    Served srv;
    std::vector<platform::Socket> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(srv.connect());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(body_of(ask(srv, "GET /health HTTP/1.1\n\n")), "ok");
}

TEST(Server, ConnectionsBeyondTheCapAreClosedAtOnce) {
    ServerLimits limits;
    limits.request_timeout_ms = 600;
    limits.max_connections = 2;
    Served srv(limits);
    auto a = srv.connect();
    auto b = srv.connect();
    std::this_thread::sleep_for(100ms);  // both held by the loop
    auto c = srv.connect();
    (void)c.send_all("GET /health HTTP/1.1\n\n");
    EXPECT_EQ(read_all(c), "");  // closed unanswered
    EXPECT_EQ(body_of(read_all(a)), "Nimbalo service");
    EXPECT_EQ(body_of(read_all(b)), "Nimbalo service");
    a.close();  // ends the drain
    b.close();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(body_of(ask(srv, "GET /health HTTP/1.1\n\n")), "ok");  // room again
}

// Connections that arrive while the loop is idle are each taken and answered. How fast is for the
// service benchmarks (bench/service_load.sh): a wall-clock bound here failed on a loaded machine
// (1.0 s for these 20 under Wine beside a sanitizer build) with nothing wrong.
TEST(Server, ConnectionsArrivingWhileIdleAreEachAnswered) {
    Served srv;
    ask(srv, "GET /health HTTP/1.1\n\n");
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(body_of(ask(srv, "GET /health HTTP/1.1\n\n")), "ok");
    }
}

TEST(Server, StopFlagEndsTheLoopPromptly) {
    auto srv = std::make_unique<Served>();
    const auto t0 = Clock::now();
    srv.reset();  // sets the flag and joins
    // The flag is looked at every ~20 ms; a loop that missed it would never end. The margin is for a
    // loaded machine.
    EXPECT_LT(Clock::now() - t0, 3s);
}

namespace {

// Holds every search that enters it until opened; counts those that entered.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void wait_entered(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The fake engine, except that regular expressions wait at the gate.
SearchFn gated_search(Gate& gate) {
    return [&gate](const Index& ix, std::string_view q, uint64_t limit, bool path, SteadyTime arrived) {
        if (q.starts_with("re:")) {
            gate.pass();
            q.remove_prefix(3);
        }
        return fake_search(ix, q, limit, path, arrived);
    };
}

const std::string kTail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

platform::Socket send_request(Served& srv, const std::string& target) {
    auto s = srv.connect();
    EXPECT_TRUE(s.send_all("GET " + target + kTail).ok());
    return s;
}

}  // namespace

// More costly requests than the task pool has workers, all held: cheap requests are still answered
// (a pool shared first come, first served left them queued behind the held ones).
TEST(Server, CheapRequestsNeverWaitBehindCostlyOnes) {
    Gate gate;
    ServerLimits limits;
    limits.costly_bound = std::chrono::hours(1);  // nothing expires here
    Served srv(limits, gated_search(gate));
    std::vector<platform::Socket> costly;
    const int n = int(TaskPool::shared().size()) + 2;
    for (int i = 0; i < n; ++i) costly.push_back(send_request(srv, "/search?q=re:note&limit=" + std::to_string(i + 1)));
    gate.wait_entered(1);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(body_of(ask(srv, "GET /search?q=note" + kTail)),
                  R"({"by_path":false,"count":1,"error":null,"query":"note","results":["C:\\note.txt"]})");
        EXPECT_EQ(body_of(ask(srv, "GET /status" + kTail)), "{\"entries\": 1}");
    }
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_EQ(gate.entered, 1) << "one costly slot: the others wait for their turn";
    }
    gate.release();
    for (auto& s : costly)
        EXPECT_EQ(body_of(read_all(s)), R"({"by_path":false,"count":1,"error":null,"query":"re:note","results":["C:\\note.txt"]})");
}

// A costly request that cannot start within its bound is answered at once as too busy, without
// running; the one holding the slot is not disturbed.
TEST(Server, CostlyRequestsWaitingOutTheirBoundAreAnsweredBusy) {
    Gate gate;
    ServerLimits limits;
    limits.costly_bound = 200ms;
    Served srv(limits, gated_search(gate));
    auto first = send_request(srv, "/search?q=re:note");
    gate.wait_entered(1);
    auto second = send_request(srv, "/search?q=path:x&path=1");
    EXPECT_EQ(body_of(read_all(second)),
              R"({"by_path":true,"count":0,"error":")" + too_busy_text(200ms) + R"(","query":"path:x","results":[]})");
    gate.release();
    EXPECT_EQ(body_of(read_all(first)), R"({"by_path":false,"count":1,"error":null,"query":"re:note","results":["C:\\note.txt"]})");
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.entered, 1);
}

// Stopping drops the costly requests still waiting (their connections close unanswered).
TEST(Server, StopDropsWaitingCostlyRequests) {
    Gate gate;
    ServerLimits limits;
    limits.costly_bound = std::chrono::hours(1);
    auto srv = std::make_unique<Served>(limits, gated_search(gate));
    auto first = send_request(*srv, "/search?q=re:note");
    gate.wait_entered(1);
    auto waiting = send_request(*srv, "/search?q=re:other");
    srv->stop = true;
    srv->loop.join();
    EXPECT_EQ(read_all(waiting), "");
    gate.release();
    EXPECT_NE(read_all(first), "");  // the running one still answers
    srv->loop = std::thread([] {});  // joined by the destructor
}
