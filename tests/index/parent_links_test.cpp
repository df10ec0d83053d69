// Names apart from paths: path scans decided per folder (matches across the last backslash), hard
// links, ghost folders left by journal-only removals, names removed and added again, and indexes
// made from full paths.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "index/live_batch.h"
#include "index/live_update.h"
#include "index/lookups.h"
#include "index/parent_links.h"
#include "index/scan.h"
#include "support/index_fixtures.h"
#include "support/reference_search.h"

namespace nimbalo {
namespace {

using namespace nimbalo::testing;

constexpr uint32_t kCreate = 0x100, kDelete = 0x200, kOldName = 0x1000, kNewName = 0x2000;

// Every entry whose full path contains needle (the rule of contains_ci), first `limit`, in order.
std::vector<uint32_t> reference_paths(const Index& ix, std::string_view needle, uint64_t limit) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < ix.entries.size() && out.size() < limit; ++i)
        if (ref_contains_ci(ix.path_of(ix.entries[i]), needle)) out.push_back(i);
    return out;
}

TEST(PathScan, MatchesAcrossTheLastBackslash) {
    const Index ix = build_index({dir(20, 5, "ab"), dir(21, 20, "CD"), file(22, 21, "ef.txt"), file(23, 20, "cd"), dir(24, 5, "x"),
                                  file(25, 24, "b\xC3\xA9"), file(26, 21, "d")},
                                 'C');
    const char* needles[] = {"b\\c", "d\\e", "cd\\", "\\ef", "\\", "ab\\cd\\ef.txt", "AB\\CD\\EF.TXT", "c:\\", ":\\a", "c:\\ab",
                             "b\\cd", "\\d", "cd\\d", "x\\b\xC3\xA9", "X\\B\xC3\x89", "\xC3\xA9", "", "zz", "ef.txt\\", "ab\\\\"};
    for (const char* n : needles) {
        for (uint64_t limit : {1, 2, 100}) {
            EXPECT_EQ(scan_paths(ix, n, limit), reference_paths(ix, n, limit)) << n << " limit " << limit;
        }
    }
}

// Needles cut from random paths (so many span backslashes) against the reference, on a random
// volume with live changes (entries out of tree order, ghost folders).
TEST(PathScan, RandomNeedlesAgainstReference) {
    const uint64_t seed = 8086;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    const std::vector<std::string> words{"a", "B", "lib", "Lib", "x.txt", "\xC3\xA9t\xC3\xA9", "same", "S"};
    for (int round = 0; round < 6; ++round) {
        Index ix = build_index(random_records(rng, 800, words), 'C');
        std::vector<uint64_t> dir_records;
        ix.dirs.for_each([&](uint64_t r, uint32_t) { dir_records.push_back(r); });
        std::vector<UsnChange> changes;
        for (int k = 0; k < 60; ++k) {
            const uint64_t r = dir_records[rng() % dir_records.size()];
            if (rng() % 3 == 0 && r != kRootRecord) changes.push_back(UsnChange{"", r, 0, 1, kDelete, true});
            else changes.push_back(UsnChange{words[rng() % words.size()], uint64_t(7'000'000 + k), r, 1, kCreate, rng() % 3 == 0});
        }
        apply_changes(ix, changes);
        expect_invariants(ix);
        for (int q = 0; q < 80; ++q) {
            const std::string path = ix.path_of(ix.entries[rng() % ix.entries.size()]);
            const size_t from = rng() % path.size();
            std::string needle = path.substr(from, 1 + rng() % 9);
            if (rng() % 2) needle = fold_ascii(needle);
            if (rng() % 4 == 0) needle[rng() % needle.size()] = 'q';  // often found nowhere
            const uint64_t limit = rng() % 2 ? 5 : 1000;
            ASSERT_EQ(scan_paths(ix, needle, limit), reference_paths(ix, needle, limit)) << needle << " round " << round;
        }
    }
}

TEST(PathScan, HardLinksAreFoundByEachFolder) {
    const Index ix = build_index({dir(30, 5, "one"), dir(31, 5, "two"), file(40, 30, "link.txt"), file(40, 31, "link.txt")}, 'C');
    EXPECT_EQ(ix.by_ref.list(40).size(), 2u);
    ASSERT_EQ(scan_paths(ix, "one\\link", 10).size(), 1u);
    ASSERT_EQ(scan_paths(ix, "two\\link", 10).size(), 1u);
    EXPECT_EQ(ix.path_of(ix.entries[scan_paths(ix, "two\\link", 10)[0]]), "C:\\two\\link.txt");
    EXPECT_EQ(scan_names(ix, "link", 10).size(), 2u);
}

// A journal-only rename leaves what lay below the folder at its old path (through a ghost
// folder); once nothing lies below the ghost any more it goes.
TEST(GhostFolders, KeepOldPathsUntilEmpty) {
    Index ix = build_index({dir(30, 5, "a"), dir(31, 30, "sub"), file(32, 31, "x.txt"), file(33, 30, "y.txt")}, 'C');
    apply_changes(ix, std::vector<UsnChange>{{"a", 30, 5, 1, kOldName, true}, {"b", 30, 5, 1, kNewName, true}});
    EXPECT_EQ(paths_of(ix), (std::vector<std::string>{"C:\\a\\sub", "C:\\a\\y.txt", "C:\\a\\sub\\x.txt", "C:\\b"}));
    ASSERT_EQ(ix.ghosts.size(), 1u);
    expect_invariants(ix);
    EXPECT_EQ(scan_paths(ix, "a\\y", 10).size(), 1u);
    EXPECT_TRUE(scan_names(ix, "a", 10).size() == 0u) << "a ghost is never a result";
    // Files created in the renamed folder go below its new path.
    apply_change(ix, UsnChange{"new.txt", 40, 30, 2, kCreate, false});
    EXPECT_EQ(ix.path_of(ix.entries.back()), "C:\\b\\new.txt");
    // What lay below goes: so does the ghost; the names text can then be compacted.
    apply_changes(ix, std::vector<UsnChange>{{"", 31, 0, 3, kDelete, true}, {"", 32, 0, 3, kDelete, false}, {"", 33, 0, 3, kDelete, false}});
    EXPECT_TRUE(ix.ghosts.empty());
    EXPECT_EQ(paths_of(ix), (std::vector<std::string>{"C:\\b", "C:\\b\\new.txt"}));
    compact_arena(ix);
    EXPECT_EQ(ix.names, "bnew.txt");
    EXPECT_EQ(dead_arena_bytes(ix), 0u);
    expect_invariants(ix);
}

TEST(LiveNames, RemovedThenAddedAgain) {
    Index ix = build_index({dir(30, 5, "docs"), file(31, 30, "a.txt", 5, 1), file(32, 30, "b.txt", 6, 1)}, 'C');
    // In one batch: gone and back under the same record, and under a new one.
    apply_changes(ix, std::vector<UsnChange>{{"", 31, 30, 2, kDelete, false}, {"a.txt", 31, 30, 3, kCreate, false},
                                             {"", 32, 30, 2, kDelete, false}, {"b.txt", 50, 30, 4, kCreate, false}});
    EXPECT_EQ(paths_of(ix), (std::vector<std::string>{"C:\\docs", "C:\\docs\\a.txt", "C:\\docs\\b.txt"}));
    EXPECT_EQ(ix.entries[1].modified, 3u);
    EXPECT_EQ(ix.entries[2].modified, 4u);
    // Across batches, a folder too: what is created in it afterwards goes below the new entry.
    apply_change(ix, UsnChange{"", 30, 5, 5, kDelete, true});
    apply_change(ix, UsnChange{"docs", 30, 5, 6, kCreate, true});
    apply_change(ix, UsnChange{"c.txt", 60, 30, 7, kCreate, false});
    EXPECT_EQ(paths_of(ix), (std::vector<std::string>{"C:\\docs\\a.txt", "C:\\docs\\b.txt", "C:\\docs", "C:\\docs\\c.txt"}));
    EXPECT_EQ(scan_paths(ix, "docs\\", 10).size(), 3u);
    EXPECT_EQ(find_path(ix, "c:\\DOCS\\C.TXT")->path, "C:\\docs\\c.txt");
    expect_invariants(ix);
}

TEST(IndexFromPaths, FoldersFoundWhereverListedElseGhosts) {
    const std::vector<PathRow> rows{{"C:\\a\\b\\f.txt", false, 1, 2}, {"C:\\a", true, 0, 0}, {"C:\\x\\y\\g.txt", false, 3, 4}};
    auto ix = index_from_paths('C', rows);
    ASSERT_TRUE(ix.ok()) << ix.error();
    EXPECT_EQ(paths_of(*ix), (std::vector<std::string>{"C:\\a\\b\\f.txt", "C:\\a", "C:\\x\\y\\g.txt"}));
    EXPECT_EQ(ix->ghosts.size(), 3u) << "b, x and y are no entries";
    EXPECT_EQ(ix->link_parent(ix->entries[0].parent), 1u) << "b lies in the entry a, listed after it";
    EXPECT_TRUE(entries_in_arena_order(*ix));
    EXPECT_FALSE(index_from_paths('C', std::vector<PathRow>{{"D:\\a", false, 0, 0}}).ok());
    EXPECT_FALSE(index_from_paths('C', std::vector<PathRow>{{"C:\\a\\", false, 0, 0}}).ok());
}

TEST(StorageInvariants, BrokenLinksAreCaught) {
    Index ix = build_index({dir(30, 5, "a"), file(31, 30, "f")}, 'C');
    EXPECT_TRUE(entries_in_arena_order(ix));
    Index loop = ix;
    loop.entries[0].parent = 0;  // its own folder
    EXPECT_FALSE(entries_in_arena_order(loop));
    Index to_file = ix;
    to_file.entries[0].parent = 1;  // a file as folder
    EXPECT_FALSE(entries_in_arena_order(to_file));
    Index outside = ix;
    outside.entries[1].parent = 7;
    EXPECT_FALSE(entries_in_arena_order(outside));
    Index backwards = ix;
    std::swap(backwards.entries[0].name_start, backwards.entries[1].name_start);
    EXPECT_FALSE(entries_in_arena_order(backwards));
}

}  // namespace
}  // namespace nimbalo
