// The follower against a scripted journal: wrap and gaps fall back to one rebuild with the reason
// logged; searches keep the index they started with while batches are published.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "index/build.h"
#include "index/lookups.h"
#include "indexing/live_follower.h"
#include "support/index_fixtures.h"
#include "support/scripted_feed.h"

using namespace nimbalo;
using namespace nimbalo::testing;
using namespace std::chrono_literals;

namespace {

// Runs a follower over a scripted feed. The last published index and the log lines share mutex m,
// because the hooks run on the follower's thread while the test reads them through now() and log.
struct Harness {
    ScriptedFeed* feed = nullptr;
    std::unique_ptr<LiveFollower> follower;
    std::mutex m;
    std::shared_ptr<const Index> current;
    std::vector<std::string> log;
    std::atomic<int> rebuilds{0};

    Harness() {
        auto f = std::make_unique<ScriptedFeed>();
        // The raw pointer is taken before ownership moves into the follower. It stays valid only
        // while follower lives.
        feed = f.get();
        FollowHooks hooks;
        hooks.publish = [this](std::shared_ptr<const Index> ix) {
            std::lock_guard lock(m);
            current = std::move(ix);
        };
        // This hook only counts. It never adopts a new index, so a test that needs following to
        // resume calls adopt itself.
        hooks.rebuild = [this] { ++rebuilds; };
        hooks.log = [this](std::string_view t) {
            std::lock_guard lock(m);
            log.emplace_back(t);
        };
        follower = std::make_unique<LiveFollower>(std::move(f), std::move(hooks), FollowTiming{10ms, std::chrono::minutes(5)});
        // Starts from one folder, docs (record 30, parent 5), at journal id 42, position 0. The
        // expected log lines below name both values.
        follower->adopt(build_index({dir(30, 5, "docs")}, 'C'), {42, 0}, false);
    }
    std::shared_ptr<const Index> now() {
        std::lock_guard lock(m);
        return current;
    }
    // Polls up to 200 times at 5ms (about one second). The final check counts a condition that
    // turns true just at the deadline.
    bool eventually(const std::function<bool()>& f) {
        for (int i = 0; i < 200; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return f();
    }
};

// A creation in docs: parent 30 and reason 0x100, which the watch test prints as 256.
UsnChange create(uint64_t record, std::string name) { return UsnChange{std::move(name), record, 30, 9, 0x100, false}; }

}  // namespace

TEST(LiveFollower, PublishesBatchesWhileHoldersKeepTheirIndex) {
    Harness h;
    auto held = h.now();
    for (int i = 0; i < 50; ++i) h.feed->add(create(100 + uint64_t(i), "f" + std::to_string(i)));
    // 51 entries are the docs folder plus the 50 created files.
    ASSERT_TRUE(h.eventually([&] { return h.now()->entries.size() == 51; }));
    // held was taken before any batch, so it still shows only the folder.
    EXPECT_EQ(held->entries.size(), 1u) << "a held index never changes";
    // More batches while one is held: both copies stay right.
    h.feed->add(create(200, "late"));
    ASSERT_TRUE(h.eventually([&] { return find_path(*h.now(), "C:\\docs\\late").has_value(); }));
    // The same record 200 with reason 0x200 removes the entry again.
    h.feed->add(UsnChange{"late", 200, 30, 9, 0x200, false});
    ASSERT_TRUE(h.eventually([&] { return !find_path(*h.now(), "C:\\docs\\late").has_value(); }));
    h.feed->add(create(201, "last"));
    ASSERT_TRUE(h.eventually([&] { return find_path(*h.now(), "C:\\docs\\last").has_value(); }));
    expect_invariants(*h.now());
    // 52 entries are docs, f0 to f49, and last. late was removed.
    EXPECT_EQ(h.now()->entries.size(), 52u);
    EXPECT_EQ(h.rebuilds.load(), 0);
}

TEST(LiveFollower, WrapReCreationAndAJournalBehindFallBackToOneRebuild) {
    struct Case {
        const char* what;
        JournalExtent extent;
        const char* logged;
    };
    // The first case keeps id 42 but its first held position is 4096, past the position 0 that was
    // adopted. The second changes the id to 43.
    const Case cases[] = {
        {"wrapped past the position", {42, 4096, 8192}, "rebuilding the index: the change journal no longer holds position 0"},
        {"re-created", {43, 0, 0}, "rebuilding the index: the change journal was re-created (id 42 is now 43)"},
    };
    for (const Case& c : cases) {
        Harness h;
        {
            std::lock_guard lock(h.feed->m);
            h.feed->extent = c.extent;
        }
        ASSERT_TRUE(h.eventually([&] { return h.rebuilds.load() > 0; })) << c.what;
        // 50ms spans several 10ms periods. A rebuild repeated each period would push the count
        // past one.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(h.rebuilds.load(), 1) << c.what << ": one rebuild, not one per period";
        std::lock_guard lock(h.m);
        ASSERT_FALSE(h.log.empty()) << c.what;
        // rfind with position 0 tests that the log line starts with the expected text.
        EXPECT_EQ(h.log[0].rfind(c.logged, 0), 0u) << h.log[0];
    }
    // Behind: the journal ends before the position held.
    Harness h;
    h.feed->add(create(100, "a"));
    ASSERT_TRUE(h.eventually([&] { return h.now()->entries.size() == 2; }));
    {
        std::lock_guard lock(h.feed->m);
        // After record 100's batch the follower holds a later position, and the journal now ends
        // at 0, before it.
        h.feed->extent.next = 0;
    }
    ASSERT_TRUE(h.eventually([&] { return h.rebuilds.load() == 1; }));
    // The rebuilt index comes in: followed again from its position.
    h.follower->adopt(build_index({dir(30, 5, "docs")}, 'C'), {42, 0}, false);
    h.feed->add(create(101, "b"));
    EXPECT_TRUE(h.eventually([&] { return find_path(*h.now(), "C:\\docs\\b").has_value(); }));
}

// The console's `watch`: every change read is handed over in journal order (also those that
// change nothing), reading goes on from each batch's next position, and the first failed read
// ends following with its error, which the command ends with.
TEST(LiveFollower, HandsOverEveryChangeInOrderAndEndsOnAFailedRead) {
    // The extent always holds id 42 and positions 0 to 1,000,000, so no position is out of range.
    // Each read logs its start and answers the next scripted batch, then fails once they run out.
    struct Script final : ChangeFeed {
        std::mutex m;
        std::vector<int64_t> reads;
        std::vector<UsnBatch> batches;  // the i-th read answers batches[i]; after them, a failure
        Result<JournalExtent> query() override { return JournalExtent{42, 0, 1'000'000}; }
        Result<UsnBatch> read(int64_t start) override {
            std::lock_guard lock(m);
            reads.push_back(start);
            if (reads.size() > batches.size()) return fail("FSCTL_READ_USN_JOURNAL failed: gone");
            return batches[reads.size() - 1];
        }
        std::vector<ReadRecord> records(std::span<const uint64_t>) override { return {}; }
    };
    auto feed = std::make_unique<Script>();
    Script* script = feed.get();
    auto batch = [](std::vector<UsnChange> changes, int64_t first, int64_t next) {
        UsnBatch b;
        b.records = changes.size() + 1;
        b.changes = std::move(changes);
        b.first_usn = first;
        b.next = next;
        return b;
    };
    // Positions chain from 100 to 4096 to 8192 to 9000. The empty middle batch still moves the
    // position.
    script->batches = {
        batch({create(50, "one"), UsnChange{"one", 50, 30, 9, 0x102, false}}, 100, 4096),
        batch({}, 4096, 8192),  // close records only: the position still moves
        batch({UsnChange{"one", 50, 30, 9, 0x200, false}}, 8192, 9000),
    };
    std::mutex m;
    std::condition_variable done;
    std::vector<std::string> printed;
    std::optional<std::string> failed;
    std::shared_ptr<const Index> current;
    FollowHooks hooks;
    hooks.publish = [&](std::shared_ptr<const Index> ix) {
        std::lock_guard lock(m);
        current = std::move(ix);
    };
    hooks.changes = [&](std::span<const UsnChange> changes) {
        std::lock_guard lock(m);
        // Reasons print in decimal: 0x100 is 256, 0x102 is 258 and 0x200 is 512.
        for (const UsnChange& c : changes) printed.push_back(c.name + "/" + std::to_string(c.reason));
    };
    hooks.failed = [&](const std::string& error) {
        std::lock_guard lock(m);
        failed = error;
        done.notify_all();
    };
    LiveFollower follower(std::move(feed), std::move(hooks), FollowTiming{1ms, std::chrono::minutes(5)});
    // Starting at 100, the first batch's first_usn, makes the expected reads begin there.
    follower.adopt(build_index({dir(30, 5, "docs")}, 'C'), {42, 100}, false);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return failed.has_value(); }));
        EXPECT_EQ(*failed, "FSCTL_READ_USN_JOURNAL failed: gone");
        EXPECT_EQ(printed, (std::vector<std::string>{"one/256", "one/258", "one/512"}));
        // one is created and then deleted, so only the docs folder is left.
        EXPECT_EQ(paths_of(*current), (std::vector<std::string>{"C:\\docs"}));
    }
    // The follower is stopped before reads is inspected under the script's own lock.
    follower.stop();
    std::lock_guard lock(script->m);
    // The fourth read starts at 9000, the last batch's next, and it is the one that fails.
    EXPECT_EQ(script->reads, (std::vector<int64_t>{100, 4096, 8192, 9000}));
}
