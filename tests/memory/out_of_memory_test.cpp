// Running out of memory, in the spirit of SQLite's malloc tests: operator new is replaced in this
// program so every large allocation passes the product's guard (common/memory_guard.h); each test
// makes the 1st, 2nd, 3rd, ... large allocation of one operation fail until the operation no longer
// reaches that many, and every run must either give the right answer or fail with "not enough
// memory": never abort, never hang, never leak (the sanitizer build checks leaks), never publish a
// half-applied change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <thread>

#include "common/memory_guard.h"
#include "common/parallel_sort.h"
#include "index/index_store.h"
#include "indexing/index_volume.h"
#include "indexing/live_follower.h"
#include "mft/mft_reader.h"
#include "mft/ntfs_builder.h"
#include "mft/volume.h"
#include "platform/memory_device.h"
#include "support/index_fixtures.h"
#include "support/scripted_feed.h"
#include "support/temp_dir.h"

// Every allocation through new goes past the guard first, malloc and free underneath. Every form
// that the library may pair with these deletes is replaced here, the nothrow ones included (the
// standard library's temporary buffers use them): a form left to the runtime would pair its own
// new with our free, which AddressSanitizer reports as a mismatch. Aligned forms keep the
// runtime's own matching pair. The compiler would flag malloc/free under new/delete wherever it
// inlines a delete, hence the pragma.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
    nimbalo::guard_large_allocation(bytes);
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace nimbalo;
using namespace nimbalo::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kRunsAtMost = 2000;  // a loop that never ends is a failure too

// For n = 1, 2, ...: prepare(), then run() with the n-th allocation of at least min_bytes
// failing, then check() with nothing failing; until run() no longer reaches n allocations.
// fewest: how many large allocations run() makes at least (else the test proves little).
uint64_t for_each_failure(size_t min_bytes, const std::function<void()>& run, const std::function<void()>& check,
                          const std::function<void()>& prepare = [] {}, uint64_t fewest = 3) {
    uint64_t n = 1;
    for (; n < kRunsAtMost; ++n) {
        prepare();
        allocation_faults::fail_nth(n, min_bytes);
        run();
        const bool fired = allocation_faults::fired();
        allocation_faults::fail_nth(0);
        check();
        if (!fired) break;
    }
    EXPECT_LT(n, kRunsAtMost);
    EXPECT_GT(n, fewest) << "the operation made fewer large allocations than expected: the test proves little";
    return n;
}

// The names of an index in its name order (equal names have no order among themselves).
std::vector<std::string> names_in_order(const Index& ix) {
    std::vector<std::string> out;
    for (uint32_t i : ix.sorted) out.emplace_back(ix.name_of(ix.entries[i]));
    return out;
}

std::vector<std::string> kWords = {"alpha", "Beta", "gamma", "delta", "report", "draft", "x", "notes"};

std::vector<MftRecord> many_records(size_t count) {
    std::mt19937_64 rng(7);
    return random_records(rng, count, kWords);
}

}  // namespace

// The pool's parallel loop and sort hand an exception from any worker to the caller.
TEST(OutOfMemory, ParallelLoopAndSortCarryTheFailureToTheCaller) {
    std::atomic<int> ran{0};
    EXPECT_THROW(TaskPool::shared().parallel_for(1000,
                                                 [&](int64_t i) {
                                                     ++ran;
                                                     if (i == 17) throw std::bad_alloc();
                                                 }),
                 std::bad_alloc);
    EXPECT_LE(ran.load(), 1000);
    TaskPool::shared().parallel_for(10, [&](int64_t) {});  // still usable afterwards

    std::vector<uint64_t> values(200'000);
    std::mt19937_64 rng(1);
    for (auto& v : values) v = rng() % 100'000;
    auto want = values;
    std::sort(want.begin(), want.end());
    std::vector<uint64_t> got;
    bool threw = false;
    for_each_failure(
        kLargeAllocation,
        [&] {
            try {
                parallel_sort(got.begin(), got.end(), std::less<>(), 1000);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        },
        [&] {
            if (threw) std::sort(got.begin(), got.end());  // a failed sort keeps the same elements
            EXPECT_EQ(got, want);
        },
        [&] {
            got = values;
            threw = false;
        },
        1);  // the merge buffer
}

// Reading the MFT: piece buffers on the reader thread, the parse on the pool, the result list.
TEST(OutOfMemory, ReadMftFailsCleanlyOnEitherThread) {
    fixture::VolumeLayout layout;
    layout.mft_runs = {{10, 600}, {700, 400}};
    layout.total_clusters = 1200;
    const uint64_t records = 4000;
    std::vector<fixture::Bytes> recs = {fixture::mft_record0(layout, records * 1024)};
    for (uint64_t i = 1; i < records; ++i) {
        const std::string s = "file" + std::to_string(i);
        recs.push_back(fixture::RecordBuilder(1024).file_name({5, std::u16string(s.begin(), s.end()), 1, 0, i, i}).build());
    }
    const auto image = fixture::build_volume(layout, std::move(recs));
    std::optional<VolumeReader> volume;  // opened before each run: the image copy is the test's
    auto open = [&] {
        auto v = open_volume_on(std::make_unique<platform::MemoryDevice>(image), 'T');
        ASSERT_TRUE(v.ok()) << v.error();
        volume.emplace(std::move(*v));
    };
    auto read = [&] { return read_mft_with_piece_size_for_tests(*volume, 64 * 1024); };
    open();
    auto want = read();
    ASSERT_TRUE(want.ok()) << want.error();
    ASSERT_EQ(want->size(), records);
    Result<std::vector<MftRecord>> got = fail("");
    for_each_failure(
        16 * 1024, [&] { got = read(); },
        [&] {
            if (got) {
                ASSERT_EQ(got->size(), want->size());
                for (size_t i = 0; i < got->size(); ++i) ASSERT_EQ((*got)[i].name, (*want)[i].name);
            } else {
                EXPECT_EQ(got.error(), kNotEnoughMemory);
            }
            got = fail("");
        },
        open);
}

// Building: the arena, the entries, the maps and the parallel name sort (more than 65,536 entries).
TEST(OutOfMemory, BuildFailsCleanly) {
    const auto input = many_records(80'000);
    auto want = build_index_or_fail(std::vector<MftRecord>(input), 'C');
    ASSERT_TRUE(want.ok());
    ASSERT_GT(want->entries.size(), 65'536u);
    const auto want_paths = paths_of(*want);
    const auto want_names = names_in_order(*want);
    std::vector<MftRecord> copy;
    Result<Index> got = fail("");
    for_each_failure(kLargeAllocation, [&] { got = build_index_or_fail(std::move(copy), 'C'); }, [&] {
        if (got) {
            EXPECT_EQ(paths_of(*got), want_paths);
            EXPECT_EQ(names_in_order(*got), want_names);
        } else {
            EXPECT_EQ(got.error(), kNotEnoughMemory);
        }
        got = fail("");
    }, [&] { copy = input; });
}

// Loading index.bin with its companion files.
TEST(OutOfMemory, LoadFailsCleanly) {
    fixtures::TempDir tmp("nimbalo_oom_load");
    auto built = build_index_or_fail(many_records(5'000), 'C');
    ASSERT_TRUE(built.ok());
    ASSERT_TRUE(save_index_set(*built, tmp.str(), JournalPosition{9, 4096}).ok());
    const auto want_paths = paths_of(*built);
    const auto want_names = names_in_order(*built);
    Result<LoadedIndex> got = fail("");
    const std::string folder = tmp.str();
    for_each_failure(4096, [&] { got = load_index_set(folder, 'C'); }, [&] {
        if (got) {
            EXPECT_EQ(paths_of(got->index), want_paths);
            EXPECT_EQ(names_in_order(got->index), want_names);
            EXPECT_TRUE(got->has_maps);
        } else {
            EXPECT_NE(got.error().find(kNotEnoughMemory), std::string::npos) << got.error();
        }
        got = fail("");
    });
}

// A live batch: applied in full and published, or not published at all and one rebuild asked
// for with the reason in the log.
TEST(OutOfMemory, LiveBatchIsAppliedWholeOrNotAtAll) {
    auto base = build_index_or_fail(many_records(5'000), 'C');
    ASSERT_TRUE(base.ok());
    const size_t before = base->entries.size();
    std::vector<UsnChange> batch;
    for (uint64_t i = 0; i < 20; ++i) batch.push_back(UsnChange{"new" + std::to_string(i), 900'000 + i, 5, 9, 0x100, false});

    struct Run {
        ScriptedFeed* journal = nullptr;
        std::mutex m;
        std::shared_ptr<const Index> current;
        std::string log;
        std::atomic<int> rebuilds{0};
        std::unique_ptr<LiveFollower> follower;
    };
    std::unique_ptr<Run> r;
    auto prepare = [&] {
        r = std::make_unique<Run>();
        auto feed = std::make_unique<ScriptedFeed>();
        r->journal = feed.get();
        FollowHooks hooks;
        Run* run = r.get();
        hooks.publish = [run](std::shared_ptr<const Index> ix) {
            std::lock_guard lock(run->m);
            run->current = std::move(ix);
        };
        hooks.rebuild = [run] { ++run->rebuilds; };
        hooks.log = [run](std::string_view t) {
            std::lock_guard lock(run->m);
            run->log += std::string(t) + "\n";
        };
        r->follower = std::make_unique<LiveFollower>(std::move(feed), std::move(hooks), FollowTiming{1ms, std::chrono::minutes(5)});
        r->follower->adopt(Index(*base), {42, 0}, false);
    };
    auto run = [&] {
        r->journal->add(batch);  // read at the follower's next look, under the armed failure
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (r->follower->batches_applied() == 0 && r->rebuilds.load() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        r->follower->stop();
    };
    auto check = [&] {
        std::lock_guard lock(r->m);
        const uint64_t applied = r->follower->batches_applied();
        ASSERT_TRUE(applied == 1 || r->rebuilds.load() == 1) << "neither applied nor fell back";
        if (applied == 1) {
            EXPECT_EQ(r->current->entries.size(), before + batch.size());
        } else {
            EXPECT_EQ(r->current->entries.size(), before) << "a half-applied batch was published";
            EXPECT_NE(r->log.find(kNotEnoughMemory), std::string::npos) << r->log;
        }
        expect_invariants(*r->current);
    };
    for_each_failure(4096, run, check, prepare);
    r.reset();
}
