// build_index: arena layout, build order, dirs/by_ref, dropped records and the arena limit.
#include <gtest/gtest.h>

#include "index/build.h"
#include "support/index_fixtures.h"

namespace nimbalo {
namespace {

using namespace nimbalo::testing;

TEST(BuildIndex, NameTextParentLinksAndFields) {
    // C:\Windows (dir) and C:\Windows\notepad.exe: the name text reads Windows notepad.exe, and
    // notepad.exe links to the Windows entry.
    Index ix = build_index({dir(5, 5, "."), dir(30, 5, "Windows"), file(40, 30, "notepad.exe", 1234, 99)}, 'c');
    // Names are concatenated with no separator. Each entry points into this text by offset and
    // length: Windows is at 0 with length 7, notepad.exe at 7 with length 11.
    EXPECT_EQ(ix.names, "Windowsnotepad.exe");
    EXPECT_EQ(ix.letter, 'c');
    // A lower-case letter still gives an upper-case root path.
    EXPECT_EQ(ix.root_path(), "C:\\");
    ASSERT_EQ(ix.entries.size(), 2u);
    // Windows: offset 0, length 7, parent kRootParent, a directory, size and time 0.
    EXPECT_EQ(ix.entries[0], (IndexEntry{0, 7, kRootParent, true, 0, 0}));
    // notepad.exe: offset 7, length 11, parent folder 0 (the Windows entry), size 1234, time 99,
    // as passed to file().
    EXPECT_EQ(ix.entries[1], (IndexEntry{7, 11, 0, false, 1234, 99}));
    EXPECT_EQ(ix.path_of(ix.entries[1]), "C:\\Windows\\notepad.exe");
    EXPECT_EQ(ix.folder_path(0), "C:\\Windows\\");
    EXPECT_EQ(ix.depth_of(ix.entries[1]), 1u);
    // dirs maps directory record numbers to folder numbers: the root record 5 maps to kRootParent
    // and record 30 to 0. The file record 40 has no mapping.
    ASSERT_NE(ix.dirs.find(5), nullptr);
    EXPECT_EQ(*ix.dirs.find(5), kRootParent);
    EXPECT_EQ(*ix.dirs.find(30), 0u);
    EXPECT_EQ(ix.dirs.find(40), nullptr);
    // by_ref maps a record number to its entry indices: record 40 is entry 1.
    EXPECT_EQ(ix.by_ref.list(40), (std::vector<uint32_t>{1}));
    EXPECT_TRUE(ix.by_ref.list(5).empty()) << "the root is no entry";
    expect_invariants(ix);
}

// Deep trees and names at the 255-character limit (up to 765 bytes in UTF-8).
TEST(BuildIndex, DeepTreesAndLongNames) {
    std::vector<MftRecord> recs;
    std::string expected = "C:";
    uint64_t parent = 5;
    // This makes 2000 nested folders, records 100 to 2099, each inside the one before it.
    for (uint64_t d = 0; d < 2000; ++d) {
        recs.push_back(dir(100 + d, parent, "d" + std::to_string(d)));
        expected += "\\d" + std::to_string(d);
        parent = 100 + d;
    }
    std::string long_name;
    for (int i = 0; i < 255; ++i) long_name += "\xE2\x82\xAC";  // 255 euro signs, 765 bytes
    recs.push_back(file(5000, parent, long_name));
    Index ix = build_index(std::move(recs), 'C');
    // 2000 folders plus the one file.
    ASSERT_EQ(ix.entries.size(), 2001u);
    const IndexEntry& last = ix.entries.back();
    EXPECT_EQ(ix.path_of(last), expected + "\\" + long_name);
    EXPECT_EQ(ix.name_of(last).size(), 765u);
    // Depth counts the folders between an entry and the root: 2000 for the file below d1999.
    EXPECT_EQ(ix.depth_of(last), 2000u);
    expect_invariants(ix);
}

TEST(BuildIndex, WhatBecomesAnEntry) {
    struct Case {
        const char* what;
        std::vector<MftRecord> records;
        char letter;
        std::vector<std::string> paths;  // in build order
    };
    // In the last case the folders are expanded like a stack after the root's children. d2, added
    // last, is expanded first: sub, then in2. Then sub gives deep, and d1's child in1 comes last.
    // In the cycle cases, record 20 is expanded only once.
    const Case cases[] = {
        {"empty volume: root path only", {}, 'C', {}},
        {"metadata files under the root, root itself skipped",
         {dir(5, 5, "."), file(0, 5, "$MFT"), file(2, 5, "$LogFile"), dir(11, 5, "$Extend")},
         'C',
         {"C:\\$MFT", "C:\\$LogFile", "C:\\$Extend"}},
        {"letter d gives D:\\", {file(20, 5, "x")}, 'd', {"D:\\x"}},
        {"dot names are skipped anywhere", {dir(20, 5, "a"), file(21, 20, ".."), file(22, 20, ".")}, 'C', {"C:\\a"}},
        {"orphan directory and everything below it are dropped",
         {dir(20, 5, "kept"), dir(21, 999, "orphan"), file(22, 21, "below"), file(23, 20, "f")},
         'C',
         {"C:\\kept", "C:\\kept\\f"}},
        {"children of a file are dropped", {file(20, 5, "f"), file(21, 20, "child")}, 'C', {"C:\\f"}},
        {"a directory cycle not reachable from the root is dropped",
         {dir(20, 21, "a"), dir(21, 20, "b"), file(22, 5, "top")},
         'C',
         {"C:\\top"}},
        {"a directory listed under its own child is expanded once",
         {dir(20, 5, "a"), dir(21, 20, "b"), dir(20, 21, "again")},
         'C',
         {"C:\\a", "C:\\a\\b", "C:\\a\\b\\again"}},
        {"build order: root children in input order, then last directory first",
         {dir(20, 5, "d1"), dir(21, 5, "d2"), file(22, 5, "f"), file(23, 20, "in1"), dir(24, 21, "sub"), file(25, 21, "in2"),
          file(26, 24, "deep")},
         'C',
         {"C:\\d1", "C:\\d2", "C:\\f", "C:\\d2\\sub", "C:\\d2\\in2", "C:\\d2\\sub\\deep", "C:\\d1\\in1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied because build_index takes its records by rvalue and c is const.
        auto records = c.records;
        Index ix = build_index(std::move(records), c.letter);
        EXPECT_EQ(paths_of(ix), c.paths);
        EXPECT_EQ(ix.letter, c.letter);
        EXPECT_EQ(ix.root_path(), std::string(1, char(std::toupper(c.letter))) + ":\\");
        expect_invariants(ix);
    }
}

TEST(BuildIndex, HardLinksInTwoDirectories) {
    // Record 30 has two names, and each becomes its own entry. The stack order puts b's name
    // first, so by_ref lists entries 2 and 3.
    Index ix = build_index({dir(20, 5, "a"), dir(21, 5, "b"), file(30, 20, "x.txt"), file(30, 21, "y.txt")}, 'C');
    EXPECT_EQ(paths_of(ix), (std::vector<std::string>{"C:\\a", "C:\\b", "C:\\b\\y.txt", "C:\\a\\x.txt"}));
    EXPECT_EQ(ix.by_ref.list(30), (std::vector<uint32_t>{2, 3}));
    expect_invariants(ix);
}

TEST(BuildIndex, NameOrderFoldsOnlyAscii) {
    // sorted holds entry indices ordered by name, folding only ASCII letters. A prefix comes first
    // (abc before abcd), and Ecole falls among the lower-case names.
    Index ix = build_index({file(20, 5, "Zeta"), file(21, 5, "alpha"), file(22, 5, "abcd"), file(23, 5, "abc"),
                            file(24, 5, "README.txt"), file(25, 5, "readme.TXT"), file(26, 5, "\xC3\x89t\xC3\xA9"),
                            file(27, 5, "Ecole")},
                           'C');
    std::vector<std::string> names;
    for (uint32_t i : ix.sorted) names.emplace_back(ix.name_of(ix.entries[i]));
    // É (C3 89) sorts by its bytes, after every ASCII letter.
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 4)),
              (std::vector<std::string>{"abc", "abcd", "alpha", "Ecole"}));
    // README.txt and readme.TXT are equal once folded, so their order is open and only their
    // folded form is checked.
    EXPECT_EQ(fold_ascii(names[4]), "readme.txt");
    EXPECT_EQ(fold_ascii(names[5]), "readme.txt");
    EXPECT_EQ(names[6], "Zeta");
    EXPECT_EQ(names[7], "\xC3\x89t\xC3\xA9");
}

TEST(BuildIndex, RandomVolumesAgainstReferencePaths) {
    // The fixed seed is printed so a failing round can be reproduced.
    const uint64_t seed = 20261209;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    const std::vector<std::string> words{"a", "B", "report", "Readme", "x", "\xC3\xA9t\xC3\xA9", "long_name_here"};
    for (int round = 0; round < 20; ++round) {
        // Each round uses 50 to 449 random records.
        auto recs = random_records(rng, 50 + rng() % 400, words);
        // Reference: the path of every reachable name by walking parents up to the root.
        std::map<uint64_t, std::vector<const MftRecord*>> by_record;
        for (const auto& r : recs) by_record[r.record].push_back(&r);
        std::multiset<std::string> expected;
        for (const auto& r : recs) {
            // Dot names are skipped, as build_index does.
            if (r.name == "." || r.name == "..") continue;
            std::string path = r.name;
            uint64_t p = r.parent;
            bool reached = false;
            // The depth cap stops chains that loop without reaching the root. Such names get no
            // path, like a cycle not reachable from the root.
            for (int depth = 0; depth < 1000; ++depth) {
                if (p == 5) {
                    reached = true;
                    break;
                }
                auto it = by_record.find(p);
                // Only the parent record's first name is followed. A missing parent or a parent
                // that is a file drops the name, as build_index drops orphans and children of
                // files.
                if (it == by_record.end() || !it->second[0]->is_dir) break;
                path = it->second[0]->name + "\\" + path;
                p = it->second[0]->parent;
            }
            if (reached) expected.insert("C:\\" + path);
        }
        Index ix = build_index(std::move(recs), 'C');
        const auto got = paths_of(ix);
        // Compared as multisets, since build order differs from input order and hard links can
        // repeat names.
        EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()), expected) << "round " << round;
        expect_invariants(ix);
    }
}

// The name text holds u32 offsets: an entry that would push it past the limit is dropped like
// an orphan (with everything below it), never wrapped.
TEST(BuildIndex, Issue4_ArenaLimitDropsInsteadOfWrapping) {
    // A fresh vector for each call, because every build consumes its records.
    auto records = [] {
        return std::vector<MftRecord>{dir(20, 5, "aaaa"), file(21, 5, "b"), file(22, 20, "cccccccc"), dir(23, 20, "dd"),
                                      file(24, 23, "e")};
    };
    const Index full = build_index(records(), 'C');
    // Names: "aaaa" (4) "b" (1) "cccccccc" (8) "dd" (2) "e" (1)
    EXPECT_EQ(full.names.size(), 16u);
    EXPECT_EQ(paths_of(full), (std::vector<std::string>{"C:\\aaaa", "C:\\b", "C:\\aaaa\\cccccccc", "C:\\aaaa\\dd", "C:\\aaaa\\dd\\e"}));
    struct Case {
        uint64_t limit;
        std::vector<std::string> paths;
    };
    // Names are tried in build order aaaa, b, cccccccc, dd, e. At 15, e would make 16 and is
    // dropped. At 5, cccccccc (13) and dd (7) overflow, and e goes with dd. At 3, aaaa (4) is
    // dropped with everything below it while b fits.
    const Case cases[] = {
        {16, paths_of(full)},
        {15, {"C:\\aaaa", "C:\\b", "C:\\aaaa\\cccccccc", "C:\\aaaa\\dd"}},
        {5, {"C:\\aaaa", "C:\\b"}},
        {4, {"C:\\aaaa"}},
        {3, {"C:\\b"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Index ix = build_index_with_arena_limit_for_tests(records(), 'C', c.limit);
        EXPECT_EQ(paths_of(ix), c.paths);
        // The names text never grows past the limit.
        EXPECT_LE(ix.names.size(), c.limit);
        expect_invariants(ix);
    }
}

}  // namespace
}  // namespace nimbalo
