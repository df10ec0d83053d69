// Containment, scans, prefix search, exact path lookup and the rebuild of the name order.
#include <gtest/gtest.h>

#include <cstring>

#include "common/unicode.h"
#include "index/contains.h"
#include "index/lookups.h"
#include "index/scan.h"
#include "support/index_fixtures.h"

namespace nimbalo {
namespace {

using namespace nimbalo::testing;

// Slow reference of the containment rule, written from its definition.
bool reference_contains(std::string_view h, std::string_view n) {
    // An empty needle is contained in any haystack, even an empty one, and a needle with more
    // bytes than the haystack can never fit.
    if (n.empty()) return true;
    if (n.size() > h.size()) return false;
    // A string counts as ASCII only if no byte has its top bit set, so a lone invalid byte such as
    // 0x80 makes it non-ASCII.
    auto ascii = [](std::string_view s) {
        for (unsigned char c : s)
            if (c >= 0x80) return false;
        return true;
    };
    // If either side is pure ASCII, only ASCII letters are folded and all other bytes compare raw,
    // so an ASCII needle never matches an accented letter. Full lower-casing applies only when
    // both sides carry non-ASCII bytes.
    if (ascii(h) || ascii(n)) return fold_ascii(h).find(fold_ascii(n)) != std::string::npos;
    return to_lower_full(h).find(to_lower_full(n)) != std::string::npos;
}

// Each row is checked three ways: plain contains_ci, a prepared CiNeedle and the reference. This
// way the table also guards the reference that the random tests rely on.
TEST(ContainsCi, Table) {
    struct Case {
        const char* haystack;
        const char* needle;
        bool expected;
    };
    const Case cases[] = {
        {"anything", "", true},
        {"", "", true},
        {"", "a", false},
        {"ab", "abc", false},
        {"Report.TXT", "report", true},
        {"Report.TXT", "T.t", true},
        {"Report.TXT", "txt ", false},
        {"R\xC3\x89SUM\xC3\x89.doc", "r\xC3\xA9sum\xC3\xA9", true},   // RÉSUMÉ.doc contains résumé
        {"R\xC3\x89SUM\xC3\x89.doc", "resume", false},                // ASCII needle: bytes only
        {"R\xC3\x89SUM\xC3\x89.doc", "sum\xC3\x89.D", true},          // both non-ASCII: full lower-casing
        {"caf\xC3\xA9", "CAF", true},                                  // ASCII needle inside a non-ASCII name
        {"cafe", "caf\xC3\xA9", false},                                // non-ASCII needle, ASCII name
        {"\xC3\x84rger", "\xC3\xA4RGER", true},                        // Ärger / äRGER: full lower-casing
        {"STRA\xE1\xBA\x9E" "E", "stra\xC3\x9F", true},                // ẞ lower-cases to ß
        {"x@[`{y", "@[`{", true},                                      // bytes next to A-Z are not folded
        {"x@[`{y", "`{", true},
        {"ABC", "abc", true},
        {"abc", "ABC", true},
        {"a\x80z", "Z", true},                                         // invalid byte: not ASCII, still folded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contains_ci(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
        EXPECT_EQ(CiNeedle(c.needle).contained_in(c.haystack), c.expected) << c.haystack << " / " << c.needle;
        EXPECT_EQ(reference_contains(c.haystack, c.needle), c.expected) << "reference disagrees: " << c.haystack;
    }
}

// The fixed seed is printed so a failing run can be replayed. The atoms mix both letter cases,
// punctuation that sits next to A-Z and multi-byte UTF-8 sequences, so both branches of the rule
// are hit.
TEST(ContainsCi, RandomAgainstReference) {
    const uint64_t seed = 1234567;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    const std::vector<std::string> atoms{"a", "A", "b", "B", "z", ".", "\xC3\xA9", "\xC3\x89", "\xE2\x84\xAA", "k", "K", "@", "[",
                                         "\xC4\xB0", "i"};
    auto gen = [&](size_t max_atoms) {
        std::string s;
        for (size_t n = rng() % (max_atoms + 1); n > 0; --n) s += atoms[rng() % atoms.size()];
        return s;
    };
    for (int i = 0; i < 40000; ++i) {
        // Long haystacks reach the 16-byte block search; short needles hit often.
        const std::string h = gen(i % 2 ? 40 : 8);
        const std::string n = gen(3);
        // The reference is the oracle, and ASSERT stops at the first pair that differs, printing
        // that pair.
        const bool want = reference_contains(h, n);
        ASSERT_EQ(contains_ci(h, n), want) << "'" << h << "' / '" << n << "'";
        ASSERT_EQ(CiNeedle(n).contained_in(h), want) << "'" << h << "' / '" << n << "'";
    }
}

TEST(ContainsCi, NeverReadsPastTheHaystack) {
    // A haystack that ends exactly at the end of an allocation of every length around the
    // 16-byte block size; ASan reports any read beyond it.
    for (size_t len = 1; len < 70; ++len) {
        // new char[len] gives exactly len bytes with no terminator, so any read past the view
        // falls outside the allocation.
        std::unique_ptr<char[]> buf(new char[len]);
        std::memset(buf.get(), 'x', len);
        // Only the last byte is the upper-case letter, so a hit requires reaching the final,
        // possibly partial, block.
        buf[len - 1] = 'Q';
        const std::string_view h(buf.get(), len);
        EXPECT_TRUE(contains_ci(h, "q"));
        EXPECT_EQ(find_ascii_folded(h, "q"), len - 1);
        // With len 1 the buffer is just Q and xq cannot fit, giving npos; otherwise the match
        // starts one byte before the end.
        EXPECT_EQ(find_ascii_folded(h, "xq"), len >= 2 ? len - 2 : std::string_view::npos);
        // qx would need a byte after the final Q, so the search has to stop at the buffer's end.
        EXPECT_FALSE(contains_ci(h, "qx"));
    }
}

TEST(IsAscii, Table) {
    EXPECT_TRUE(is_ascii(""));
    EXPECT_TRUE(is_ascii("plain text 0123456789 ~"));
    EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
    EXPECT_FALSE(is_ascii("0123456789abcde\x80"));  // top bit in the tail after the 8-byte words
    EXPECT_FALSE(is_ascii("\xFF" "1234567"));
}

// An index of n files under the root named "f", except the ones given.
Index flat_index(size_t n, const std::map<size_t, std::string>& special) {
    std::vector<MftRecord> recs;
    recs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto it = special.find(i);
        // Every record hangs under record 5, so entry i is record 100 + i, and the scan tests can
        // use the same numbers as entry indices.
        recs.push_back(file(100 + i, 5, it == special.end() ? "f" : it->second));
    }
    return build_index(std::move(recs), 'C');
}

TEST(Scan, LimitsAcrossChunksKeepIndexOrder) {
    // The three matches lie far apart and differ in case and in the text around them, yet all
    // contain the ASCII needle once folded.
    const Index ix = flat_index(600000, {{5, "match"}, {300000, "Match"}, {599999, "xMATCHx"}});
    EXPECT_EQ(scan_names(ix, "match", 10), (std::vector<uint32_t>{5, 300000, 599999}));
    EXPECT_EQ(scan_names(ix, "match", 2), (std::vector<uint32_t>{5, 300000}));
    EXPECT_EQ(scan_names(ix, "match", 1), (std::vector<uint32_t>{5}));
    EXPECT_EQ(scan_names(ix, "match", 0), (std::vector<uint32_t>{}));
    // An empty needle matches every entry, so the limit alone decides the result: the first five
    // indices.
    EXPECT_EQ(scan_names(ix, "", 5), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(scan_paths(ix, "c:\\xmatch", 10), (std::vector<uint32_t>{599999}));
    EXPECT_EQ(scan_names(ix, "nothing", 100), (std::vector<uint32_t>{}));
}

// scan_entries is compared with a plain loop that stops as soon as limit hits are collected.
TEST(Scan, RandomPredicatesAgainstSingleThreadedPass) {
    const uint64_t seed = 99;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 30; ++round) {
        const uint32_t n = uint32_t(rng() % (3 * kScanChunk));
        const uint64_t density = 1 + rng() % 200000;
        const uint64_t salt = rng();
        // Density 1 accepts every index, and larger values make hits rarer, up to a few per round.
        auto accept = [&](uint32_t i) { return ((i * 0x9E3779B97F4A7C15ull) ^ salt) % density == 0; };
        // Every third round uses a limit of 0 to 4, which tests early stops, including returning
        // nothing.
        const uint64_t limit = (round % 3 == 0) ? rng() % 5 : rng() % 3000;
        std::vector<uint32_t> want;
        for (uint32_t i = 0; i < n && want.size() < limit; ++i)
            if (accept(i)) want.push_back(i);
        ASSERT_EQ(scan_entries(n, limit, accept), want) << "round " << round << " n " << n << " limit " << limit;
    }
}

// The arena search behind ASCII needles must equal testing each entry's own name or path:
// occurrences in a parent's part of the path, across two entries or over a directory's
// trailing backslash do not count.
TEST(Scan, ArenaSearchEqualsPerEntryTest) {
    const uint64_t seed = 5150;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    const std::vector<std::string> words{"ab", "Ba", "a", "b", "abab", "\xC3\xA9", "x"};
    const std::vector<std::string> needles{"a", "ab", "BA", "bab", "abab", "b\\a", "\\", "a\\ab", "x.txt", "t\\x", "c:\\x",
                                           "ab.log", "\xC3\xA9", "ba\xC3\xA9"};
    for (size_t size : {size_t(3000), size_t(kScanChunk + 5000)}) {
        const Index ix = build_index(random_records(rng, size, words), 'C');
        for (size_t k = 0; k < needles.size(); k += size > 3000 ? 3 : 1) {  // fewer needles over the big index
            const std::string& needle = needles[k];
            std::vector<uint32_t> all_names, all_paths;
            for (uint32_t i = 0; i < ix.entries.size(); ++i) {
                if (reference_contains(ix.name_of(ix.entries[i]), needle)) all_names.push_back(i);
                if (reference_contains(ix.path_of(ix.entries[i]), needle)) all_paths.push_back(i);
            }
            for (uint64_t limit : {uint64_t(1), uint64_t(7), uint64_t(1000000)}) {
                // A scan must return exactly the first limit matches of the full ordered list, not
                // just any limit of them.
                auto cut = [&](const std::vector<uint32_t>& v) {
                    return std::vector<uint32_t>(v.begin(), v.begin() + std::min<size_t>(v.size(), limit));
                };
                ASSERT_EQ(scan_names(ix, needle, limit), cut(all_names)) << needle << " limit " << limit;
                ASSERT_EQ(scan_paths(ix, needle, limit), cut(all_paths)) << needle << " limit " << limit;
            }
        }
    }
}

TEST(PrefixSearch, Cases) {
    // Four names share the prefix alp in different cases and lengths, alongside a lower-case and
    // an upper-case non-ASCII name.
    const Index ix = build_index({file(20, 5, "Alpha"), file(21, 5, "alpha.txt"), file(22, 5, "ALPHABET"), file(23, 5, "alp"),
                                  file(24, 5, "beta"), file(25, 5, "\xC3\xA9t\xC3\xA9"), file(26, 5, "\xC3\x89T\xC3\x89")},
                                 'C');
    auto names = [&](std::string_view prefix) {
        std::multiset<std::string> out;
        for (const SearchHit& h : prefix_search(ix, prefix)) out.emplace(h.name);
        return out;
    };
    using S = std::multiset<std::string>;
    EXPECT_EQ(names("ALPHA"), (S{"Alpha", "alpha.txt", "ALPHABET"}));
    // A prefix may equal the whole name, so alp itself is found.
    EXPECT_EQ(names("alp"), (S{"alp", "Alpha", "alpha.txt", "ALPHABET"}));
    EXPECT_EQ(names("alphabets"), S{});
    EXPECT_EQ(names("gamma"), S{});
    EXPECT_EQ(names("\xC3\xA9t"), (S{"\xC3\xA9t\xC3\xA9"}));
    // ÉT lower-cases to ét, but the name ÉTÉ sorts by its raw bytes elsewhere: not found.
    EXPECT_EQ(names("\xC3\x89T"), (S{"\xC3\xA9t\xC3\xA9"}));
    // An empty prefix matches all seven entries here.
    EXPECT_EQ(prefix_search(ix, "").size(), ix.entries.size());
}

TEST(PrefixSearch, EmptyPrefixGivesFirstHundredInNameOrder) {
    std::vector<MftRecord> recs;
    // 7919 shares no factor with 250, so (i * 7919) % 250 visits 0 to 249 once each in scrambled
    // order; for example, i = 1 gives 169, the name n1169. Every name has four digits, so byte
    // order equals numeric order.
    for (int i = 0; i < 250; ++i) recs.push_back(file(100 + i, 5, "n" + std::to_string(1000 + (i * 7919) % 250)));
    const Index ix = build_index(std::move(recs), 'C');
    const auto hits = prefix_search(ix, "");
    // The 100 hits are the smallest names, n1000 to n1099, not the first 100 records.
    ASSERT_EQ(hits.size(), 100u);
    for (size_t k = 0; k < 100; ++k) EXPECT_EQ(hits[k].name, "n" + std::to_string(1000 + k));
}

TEST(FindPath, Cases) {
    const Index ix = build_index({dir(30, 5, "Windows"), file(40, 30, "notepad.exe", 7), file(41, 30, "R\xC3\x89SUM\xC3\x89")}, 'C');
    // The drive letter and the folder differ in case from what is stored, yet the hit reports the
    // stored spelling.
    auto found = find_path(ix, "c:\\WINDOWS\\notepad.exe");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, "C:\\Windows\\notepad.exe");
    EXPECT_EQ(found->name, "notepad.exe");
    EXPECT_EQ(found->size, 7u);
    EXPECT_FALSE(find_path(ix, "C:\\Windows\\notepad.exe\\").has_value());
    EXPECT_FALSE(find_path(ix, "C:\\").has_value());
    EXPECT_TRUE(find_path(ix, "C:\\windows").has_value());
    // A non-ASCII component matches through full lower-casing.
    EXPECT_TRUE(find_path(ix, "c:\\windows\\r\xC3\xA9sum\xC3\xA9").has_value());
}

TEST(RebuildSorted, FollowsChangedEntries) {
    Index ix = build_index({file(20, 5, "b"), file(21, 5, "a")}, 'C');
    // The new name is a single byte appended to the names arena, and the entry points at that byte
    // under kRootParent.
    ix.names += "0";
    ix.entries.push_back({uint32_t(ix.names.size() - 1), 1, kRootParent, false, 0, 0});
    rebuild_sorted(ix);
    ASSERT_EQ(ix.sorted.size(), 3u);
    // The digit 0 sorts before a and b, so the entry added last comes first.
    EXPECT_EQ(ix.name_of(ix.entries[ix.sorted[0]]), "0");
    EXPECT_EQ(ix.name_of(ix.entries[ix.sorted[1]]), "a");
    EXPECT_EQ(ix.name_of(ix.entries[ix.sorted[2]]), "b");
}

TEST(RebuildSorted, LargeRandomIndexIsInNameOrder) {
    const uint64_t seed = 31337;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    // The words include pairs that differ only in case and names that are prefixes of one another,
    // where ordering mistakes show up.
    const std::vector<std::string> words{"lib", "Lib", "libx", "a", "__init__.py", "README", "readme", "\xC3\xA9",
                                         "abcdefgh", "abcdefghi", "ABCDEFGH"};
    Index ix = build_index(random_records(rng, 100000, words), 'C');
    expect_invariants(ix);
}

}  // namespace
}  // namespace nimbalo
