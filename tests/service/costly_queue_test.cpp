#include <gtest/gtest.h>

#include "service/costly_queue.h"
#include "service/request_cost.h"

using namespace nimbalo;
using namespace std::chrono_literals;
using Ids = std::vector<uint64_t>;

namespace {
const CostlyQueue::TimePoint t0{};  // an injected clock: every time is t0 plus an offset
}

TEST(CostlyQueue, SlotsAreTakenOldestFirstWhileRequestsAreFresh) {
    CostlyQueue q(2, 3000ms);
    EXPECT_EQ(q.arrive(1, t0).start, Ids{1});
    EXPECT_EQ(q.arrive(2, t0 + 10ms).start, Ids{2});
    EXPECT_TRUE(q.arrive(3, t0 + 20ms).start.empty());
    EXPECT_TRUE(q.arrive(4, t0 + 30ms).start.empty());
    EXPECT_EQ(q.running(), 2u);
    EXPECT_EQ(q.waiting(), 2u);
    EXPECT_EQ(q.next_expiry(), t0 + 3020ms);
    const auto turns = q.finish(t0 + 500ms);
    EXPECT_EQ(turns.start, Ids{3});
    EXPECT_TRUE(turns.expired.empty());
    EXPECT_EQ(q.finish(t0 + 600ms).start, Ids{4});
    EXPECT_FALSE(q.next_expiry());
    EXPECT_TRUE(q.finish(t0 + 700ms).start.empty());
    EXPECT_TRUE(q.finish(t0 + 800ms).start.empty());
    EXPECT_EQ(q.running(), 0u);
    EXPECT_TRUE(q.finish(t0 + 900ms).start.empty());  // a stray finish frees nothing it does not hold
    EXPECT_EQ(q.arrive(5, t0 + 1s).start, Ids{5});
}

TEST(CostlyQueue, WaitsLongerThanTheBoundExpireWithoutRunning) {
    CostlyQueue q(1, 3000ms);
    q.arrive(1, t0);
    q.arrive(2, t0 + 100ms);
    q.arrive(3, t0 + 200ms);
    EXPECT_TRUE(q.expire(t0 + 3099ms).expired.empty());
    EXPECT_EQ(q.expire(t0 + 3100ms).expired, Ids{2});  // exactly at its bound
    EXPECT_EQ(q.next_expiry(), t0 + 3200ms);
    // The slot frees after request 3's bound: it expires rather than starting with no time left.
    const auto turns = q.finish(t0 + 5s);
    EXPECT_EQ(turns.expired, Ids{3});
    EXPECT_TRUE(turns.start.empty());
    EXPECT_EQ(q.waiting(), 0u);
    EXPECT_EQ(q.running(), 0u);
}

TEST(CostlyQueue, UnderOverloadTheNewestRunsAndTheStaleExpire) {
    CostlyQueue q(1, 3000ms);
    q.arrive(1, t0);  // running
    for (uint64_t id = 2; id <= 6; ++id) q.arrive(id, t0 + std::chrono::milliseconds(100 * id));  // 200..600 ms
    // At 1,600 ms the oldest waiter has waited 1,400 ms, under half its bound: it goes first.
    EXPECT_EQ(q.finish(t0 + 1600ms).start, Ids{2});
    // At 2,000 ms the oldest (300 ms) has waited 1,700 ms, past half: the newest takes the slot with
    // most of its bound left, and the oldest ones may expire.
    EXPECT_EQ(q.finish(t0 + 2000ms).start, Ids{6});
    EXPECT_EQ(q.finish(t0 + 2100ms).start, Ids{5});
    const auto late = q.finish(t0 + 3350ms);
    EXPECT_EQ(late.expired, Ids{3});  // 300 + 3,000 <= 3,350
    EXPECT_EQ(late.start, Ids{4});
}

TEST(CostlyQueue, AtLeastOneSlot) {
    CostlyQueue q(0, 1000ms);
    EXPECT_EQ(q.arrive(7, t0).start, Ids{7});
    EXPECT_TRUE(q.arrive(8, t0).start.empty());
}

TEST(RequestCost, RegexAndPathScansAreCostlyNameSearchesCheap) {
    for (const char* q : {"report", "report pdf", "*.log", "ext:pdf size:>1mb", "\"two words\"", "-tmp", "folder:",
                          "file: report", "case:Report", "dm:today", "wfn:notes.txt", "a|b", "<a b>|c", "folder:|dm:today"})
        EXPECT_FALSE(is_costly_query(q, false)) << q;
    for (const char* q : {"re:abc", "regex:\\pL{50}", "RE:abc", "Regex:x", "-re:tmp", "<re:a>|b", "x|regex:y",
                          "r\"e\":\\pL{50}", "path:src", "PATH:src", "parent:C:\\Windows", "infolder:x", "depth:2",
                          "dupe:", "dupe: ext:jpg", "folder:src", "file:main", "src\\main", "src/main", "score:9"})
        EXPECT_TRUE(is_costly_query(q, false)) << q;
    EXPECT_TRUE(is_costly_query("report", true));  // path mode scans full paths
}

TEST(RequestCost, OnlySearchesAreEverCostly) {
    const std::string tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(request_cost("GET /search?q=re%3A%5CpL%7B50%7D" + tail, 8123), RequestCost::Costly);
    EXPECT_EQ(request_cost("GET /search?q=report&path=1" + tail, 8123), RequestCost::Costly);
    EXPECT_EQ(request_cost("GET /search?q=report&path=0" + tail, 8123), RequestCost::Cheap);
    EXPECT_EQ(request_cost("GET /status" + tail, 8123), RequestCost::Cheap);
    EXPECT_EQ(request_cost("GET /reindex" + tail, 8123), RequestCost::Cheap);
    // Refused requests run nothing, whatever they ask for.
    EXPECT_EQ(request_cost("GET /search?q=re:x HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://x\r\n\r\n", 8123),
              RequestCost::Cheap);
}
