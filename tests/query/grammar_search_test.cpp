// Search with the grown language against the reference evaluation: random queries built from
// the whole grammar, exhaustive small worlds, dupe:, dates on the index, and every query of the
// old language (the tests' own and the fuzz corpus) answering as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "query/search.h"
#include "query/tokenize.h"
#include "support/index_fixtures.h"
#include "support/legacy_query.h"
#include "support/reference_search.h"

namespace nimbalo {
namespace {

using namespace nimbalo::testing;

// 2024-01-17 21:20:00 UTC.
constexpr uint64_t kNow = 133'500'000'000'000'000ull;
// One day in 100-nanosecond ticks: 86,400 s × 10,000,000.
constexpr uint64_t kDay = 864'000'000'000ull;

// The search and the reference parse both use this same clock and fixed +1 h zone, so dm: values
// resolve identically on both sides.
QueryContext context() {
    static const FixedZone plus_one(3600);
    return QueryContext{kNow, &plus_one};
}

// An error becomes a single "error: ..." entry, so it compares equal to the reference only when
// both fail with the same message.
std::vector<std::string> search_paths(const Index& ix, const std::string& text, uint64_t limit, bool path_mode) {
    auto r = search_within(ix, text, limit, path_mode, kRegexSearchTime, context());
    if (!r) return {"error: " + r.error()};
    std::vector<std::string> out;
    for (const auto& h : *r) out.emplace_back(h.path);
    return out;
}

// The reference side parses with the same mode and context, then evaluates with ref_search.
std::vector<std::string> reference_paths(const Index& ix, const std::string& text, uint64_t limit, bool path_mode) {
    auto q = parse_query(text, path_mode, context());
    if (!q) return {"error: " + q.error()};
    return ref_search(ix, *q, limit);
}

// Times around now: some never set, some today, some long ago.
void spread_times(std::vector<MftRecord>& recs, std::mt19937_64& rng) {
    // In five cases: 1 in 5 unset, 1 in 5 within the last day, 1 in 5 within 40 days, 2 in 5
    // within 800 days. This way dm:today, dm:last3days and dm:lastyear each have both hits and
    // misses.
    for (MftRecord& r : recs) {
        switch (rng() % 5) {
            case 0: r.modified = 0; break;
            case 1: r.modified = kNow - rng() % kDay; break;
            case 2: r.modified = kNow - rng() % (40 * kDay); break;
            default: r.modified = kNow - rng() % (800 * kDay); break;
        }
    }
}

// Covers each field keyword with and without negation, plus wildcards, quotes, backslash paths,
// mixed case and a non-ASCII name.
const std::vector<std::string> kAtoms{
    "report", "a", "ab", "-a", "!tmp", "*.txt", "re?ort*", "ext:txt", "ext:log,txt", "-ext:txt", "size:>100", "-size:<2kb",
    "size:tiny", "size:empty", "folder:", "-folder:", "file:", "file:data", "-file:img", "case:Report", "path:data",
    "regex:^rep", "re:t$", "-re:^d", "\"x_y report\"", "c:\\", "data\\", "dm:today", "dm:thisweek", "-dm:lastyear",
    "dm:>=2024-01", "dm:last3days", "dm:2023..2023-06", "dm:<2023", "parent:c:", "parent:C:/data", "infolder:c:\\img\\",
    "depth:1", "depth:<=2", "depth:2..3", "-depth:>2", "len:<=4", "len:5..8", "wfn:report", "exact:*.txt", "startwith:re",
    "endwith:.LOG", "-endwith:g", "pic:", "doc:", "doc:report", "-doc:", "zip:a", "\xC3\xA9t\xC3\xA9", "kEy"};

// Declared ahead because random_item and random_unit call each other.
std::string random_unit(std::mt19937_64& rng, int depth);

// Each further alternative is appended with chance 1 in 3, with or without spaces around the bar.
std::string random_item(std::mt19937_64& rng, int depth) {
    std::string s = random_unit(rng, depth);
    while (rng() % 3 == 0) s += (rng() % 2 ? "|" : " | ") + random_unit(rng, depth);
    return s;
}

std::string random_unit(std::mt19937_64& rng, int depth) {
    // Groups are made only at depths 0 and 1, so nesting stops at two levels. One unit in 5
    // becomes <...> holding 1 to 3 items, sometimes prefixed with - or !.
    if (depth < 2 && rng() % 5 == 0) {
        std::string g = std::string(rng() % 3 == 0 ? (rng() % 2 ? "-" : "!") : "") + "<";
        // No space follows the opening '<'; later items are separated by one space.
        for (int n = 1 + int(rng() % 3); n > 0; --n) g += (g.back() == '<' ? "" : " ") + random_item(rng, depth + 1);
        return g + ">";
    }
    return kAtoms[rng() % kAtoms.size()];
}

TEST(GrammarSearch, RandomQueriesAgainstReference) {
    const uint64_t seed = 2222;
    std::printf("seed %llu\n", (unsigned long long)seed);
    std::mt19937_64 rng(seed);
    const std::vector<std::string> words{"report", "Report", "data", "img", "a", "ab", "\xC3\xA9t\xC3\xA9", "tmp", "x_y", "re"};
    size_t compared = 0, nonempty = 0;
    for (int round = 0; round < 3; ++round) {
        auto recs = random_records(rng, 800 + rng() % 1500, words);
        spread_times(recs, rng);
        const Index ix = build_index(std::move(recs), 'C');
        for (int qn = 0; qn < 300; ++qn) {
            std::string text;
            for (int n = 1 + int(rng() % 3); n > 0; --n) text += (text.empty() ? "" : " ") + random_item(rng, 0);
            if (rng() % 8 == 0) text = "dupe: " + text;
            const bool path_mode = rng() % 4 == 0;
            // Every fourth query gets a limit of 1 to 5, checking that truncation keeps the same
            // first hits in the same order.
            const uint64_t limit = qn % 4 == 0 ? 1 + rng() % 5 : 5000;
            const auto want = reference_paths(ix, text, limit, path_mode);
            ASSERT_EQ(search_paths(ix, text, limit, path_mode), want) << "'" << text << "' path_mode " << path_mode;
            ++compared;
            nonempty += !want.empty() && !want[0].starts_with("error");
        }
    }
    // Guards against a vacuous run where most random queries match nothing or fail to parse.
    EXPECT_GT(nonempty, compared / 3);
}

// Every query of up to two items over a small alphabet of the new forms, on a ten-entry tree.
TEST(GrammarSearch, ExhaustiveSmallWorld) {
    // Mixed-case folders and files, a non-ASCII name, and sizes from 0 to 20000. Times range from
    // now, a day ago, 3 days and 400 days back, plus unset (0).
    std::vector<MftRecord> recs{dir(20, 5, "a"), dir(21, 5, "Ab"), file(22, 20, "b.txt", 10, kNow - 1),
                                file(23, 20, "ab", 0, kNow - kDay), file(24, 21, "A.TXT", 2000, 0), file(25, 21, "ba", 5, kNow),
                                dir(26, 21, "b"), file(27, 26, "aa.b", 1, kNow - 400 * kDay), file(28, 5, "\xC3\xA1" "b", 3),
                                file(29, 5, "txt", 20000, kNow - 3 * kDay)};
    const Index ix = build_index(std::move(recs), 'C');
    const std::vector<std::string> alphabet{"a", "-a", "ext:txt", "-ext:txt", "folder:", "-folder:", "size:tiny", "-size:>1",
                                            "dm:today", "-dm:today", "parent:c:\\ab", "depth:2", "len:<=2", "wfn:b",
                                            "startwith:a", "endwith:B", "doc:", "<a b>", "-<a b>", "a|b", "ext:txt|folder:"};
    size_t compared = 0;
    for (const auto& x : alphabet) {
        std::vector<std::string> queries{x, "dupe: " + x};
        // For each pair: a conjunction, an alternative, and a group ORed with the negated second
        // item.
        for (const auto& y : alphabet) queries.insert(queries.end(), {x + " " + y, x + "|" + y, "<" + x + ">|-" + y});
        for (const auto& text : queries) {
            for (bool path_mode : {false, true}) {
                for (uint64_t limit : {uint64_t(100), uint64_t(1)}) {
                    ASSERT_EQ(search_paths(ix, text, limit, path_mode), reference_paths(ix, text, limit, path_mode))
                        << "'" << text << "' path_mode " << path_mode;
                    ++compared;
                }
            }
        }
    }
    // 21 items give 2 + 21 × 3 = 65 queries each, so 1365 queries × 2 modes × 2 limits = 5460
    // comparisons.
    EXPECT_GT(compared, 4000u);
}

// Whether a text uses any form the old language did not have: an operator outside quotes (the
// old language read it as part of a word, which no name can hold) or a new field keyword.
bool uses_new_forms(const std::string& text) {
    for (const Token& t : tokenize_query(text)) {
        // Any token that is not a Word, such as an operator or group bracket, counts as new.
        if (t.type != TokenType::Word) return true;
        std::string_view w = t.text;
        // One leading - or ! is stripped so negated keywords are recognised. The size check keeps
        // a lone "-" as a word.
        if (w.size() > 1 && (w[0] == '-' || w[0] == '!')) w.remove_prefix(1);
        const size_t colon = w.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string f = to_lower_full(w.substr(0, colon));
        for (const char* k : {"dm", "datemodified", "parent", "infolder", "depth", "wfn", "exact", "startwith", "endwith",
                              "len", "dupe", "audio", "video", "pic", "image", "doc", "zip", "archive", "exe"})
            if (f == k) return true;
        const std::string v = to_lower_full(w.substr(colon + 1));
        // Only the named size classes are new. Numeric size: values existed before.
        if (f == "size")
            for (const char* k : {"empty", "tiny", "small", "medium", "large", "huge", "gigantic"})
                if (trim_white_space(v) == k) return true;
    }
    return false;
}

std::vector<std::pair<std::string, bool>> old_corpus() {
    std::vector<std::pair<std::string, bool>> out;
    const std::vector<std::string> tokens{
        "report", "REP", "a", "ab", "-a", "!tmp", "*.txt", "*.LOG", "re?ort*", "*a*b*", "ext:txt", "ext:log,txt", "size:>100",
        "size:<2kb", "size:10..3000", "size:=0", "folder:", "file:", "file:data", "-folder:img", "case:Report", "case:rep",
        "path:data", "path:*a\\*", "-path:tmp", "regex:^rep", "regex:^Scan\\d", "re:t$", "re:(?-i)^Re", "regex:^a|b",
        "regex:^abc?", "\"x_y report\"", "\xC3\xA9t\xC3\xA9", "\xC3\x89T", "\xE2\x84\xAA", "kEy", "c:\\", "data\\", "\\img\\",
        "-re:^d", "-ext:txt", "!size:>1kb", "-file:", "!folder:", "size:big", "path:", "regex:"};
    for (const auto& x : tokens) {
        out.emplace_back(x, false);
        // path_mode follows the parity of the second token's length, so both modes are covered.
        for (const auto& y : tokens) out.emplace_back(x + " " + y, y.size() % 2 == 0);
    }
    const std::filesystem::path dir = std::filesystem::path(NIMBALO_SOURCE_DIR) / "fuzz" / "corpus" / "query";
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(f.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // In a corpus file, the low bit of the first byte picks path_mode and the remaining bytes
        // form the query. Empty files and files over 201 bytes are skipped.
        if (bytes.empty() || bytes.size() > 201) continue;
        out.emplace_back(bytes.substr(1), (bytes[0] & 1) != 0);
    }
    return out;
}

// Every query the old language read answers as it did (same hits, same order), or fails with
// the same message; apart from texts negating ext:, size:, file: or folder:, which now exclude.
TEST(GrammarSearch, EveryOldQueryAnswersAsBefore) {
    const uint64_t seed = 1717;
    std::mt19937_64 rng(seed);
    auto recs = random_records(rng, 3000, {"report", "Report", "data", "img", "a", "ab", "tmp", "x_y", "\xC3\xA9t\xC3\xA9", "Scan01"});
    recs.push_back(file(900000, 5, "\xE2\x84\xAA" "ey.txt", 7));
    const Index ix = build_index(std::move(recs), 'C');
    size_t compared = 0, mended = 0, new_forms = 0;
    for (const auto& [text, path_mode] : old_corpus()) {
        if (uses_new_forms(text)) {
            ++new_forms;
            continue;
        }
        bool negated_filter = false;
        // Texts that negate ext:, size:, file: or folder: are flagged, counted and left to the
        // Mended test.
        auto old = legacy_parse(text, path_mode, &negated_filter);
        if (negated_filter) {
            ++mended;
            continue;
        }
        const auto got = search_paths(ix, text, 1000, path_mode);
        if (!old) {
            ASSERT_EQ(got, std::vector<std::string>{"error: " + old.error()}) << text;
        } else {
            std::vector<std::string> want = ref_search(ix, *old, 1000);
            ASSERT_EQ(got, want) << "'" << text << "' path_mode " << path_mode;
        }
        ++compared;
    }
    std::printf("compared %zu, mended %zu, new forms %zu\n", compared, mended, new_forms);
    EXPECT_GT(compared, 1500u);
}

TEST(GrammarSearch, Mended) {
    // 2 << 20 is 2 MiB, so size:>1mb matches b.doc only. c.pdf is a folder holding tmp.txt.
    const Index ix = build_index({file(20, 5, "a.pdf", 5), file(21, 5, "b.doc", 2 << 20), dir(22, 5, "c.pdf"), file(23, 22, "tmp.txt")}, 'C');
    // The folder c.pdf stays, so ext:pdf only excluded the file a.pdf.
    EXPECT_EQ(search_paths(ix, "-ext:pdf", 100, false), (std::vector<std::string>{"C:\\b.doc", "C:\\c.pdf", "C:\\c.pdf\\tmp.txt"}));
    EXPECT_EQ(search_paths(ix, "!size:>1mb", 100, false), (std::vector<std::string>{"C:\\a.pdf", "C:\\c.pdf", "C:\\c.pdf\\tmp.txt"}));
    EXPECT_EQ(search_paths(ix, "-folder:", 100, false), (std::vector<std::string>{"C:\\a.pdf", "C:\\b.doc", "C:\\c.pdf\\tmp.txt"}));
    EXPECT_EQ(search_paths(ix, "-file:", 100, false), (std::vector<std::string>{"C:\\c.pdf"}));
    // tmp.txt, inside the folder c.pdf, is dropped along with a.pdf.
    EXPECT_EQ(search_paths(ix, "-file:pdf", 100, false), (std::vector<std::string>{"C:\\b.doc", "C:\\c.pdf"}));
    // A negated group excludes both extensions at once.
    EXPECT_EQ(search_paths(ix, "-<ext:pdf|ext:doc>", 100, false), (std::vector<std::string>{"C:\\c.pdf", "C:\\c.pdf\\tmp.txt"}));
}

TEST(GrammarSearch, Duplicates) {
    const Index ix = build_index({dir(20, 5, "x"), dir(21, 5, "y"), file(22, 20, "IMG.jpg"), file(23, 21, "img.JPG"), file(24, 20, "a.jpg"),
                                  file(25, 21, "b.jpg"), file(26, 5, "img.jpg"), dir(27, 21, "x"), file(28, 5, "\xC3\x89.txt"),
                                  file(29, 20, "\xC3\xA9.txt")},
                                 'C');
    // The three names img.jpg, img.JPG and IMG.jpg differ only in A-Z case, so they count as
    // duplicates. a.jpg and b.jpg are unique.
    EXPECT_EQ(search_paths(ix, "dupe: ext:jpg", 100, false),
              (std::vector<std::string>{"C:\\img.jpg", "C:\\y\\img.JPG", "C:\\x\\IMG.jpg"}));
    // With no other filter, the two folders named x are duplicates as well.
    EXPECT_EQ(search_paths(ix, "dupe:", 100, false),
              (std::vector<std::string>{"C:\\x", "C:\\img.jpg", "C:\\y\\img.JPG", "C:\\y\\x", "C:\\x\\IMG.jpg"}));
    // The limit cuts a group of duplicates after its second member.
    EXPECT_EQ(search_paths(ix, "dupe: ext:jpg", 2, false), (std::vector<std::string>{"C:\\img.jpg", "C:\\y\\img.JPG"}));
    // Only among the matches: one img.jpg left is no duplicate.
    EXPECT_EQ(search_paths(ix, "dupe: parent:c:\\x|parent:c:", 100, false), (std::vector<std::string>{"C:\\img.jpg", "C:\\x\\IMG.jpg"}));
    EXPECT_EQ(search_paths(ix, "dupe: -parent:c:\\y file:", 100, false), (std::vector<std::string>{"C:\\img.jpg", "C:\\x\\IMG.jpg"}));
    // É.txt and é.txt differ outside A-Z, so they are not duplicates.
    EXPECT_EQ(search_paths(ix, "dupe: ext:txt", 100, false), std::vector<std::string>{});  // name order folds A-Z only
    // A limit of 0 returns nothing.
    EXPECT_EQ(search_paths(ix, "dupe: ext:jpg", 0, false), std::vector<std::string>{});
}

TEST(GrammarSearch, EntriesWithoutTimeMatchNoDate) {
    const Index ix = build_index({file(20, 5, "never", 1, 0), file(21, 5, "now", 1, kNow - 10)}, 'C');
    // An entry with time 0 (never set) matches no date range, even an open-ended one. The negated
    // form below is the only query that includes it.
    EXPECT_EQ(search_paths(ix, "dm:<2030", 100, false), std::vector<std::string>{"C:\\now"});
    EXPECT_EQ(search_paths(ix, "dm:today", 100, false), std::vector<std::string>{"C:\\now"});
    EXPECT_EQ(search_paths(ix, "dm:1601..9999", 100, false), std::vector<std::string>{"C:\\now"});
    EXPECT_EQ(search_paths(ix, "-dm:today", 100, false), std::vector<std::string>{"C:\\never"});
}

}  // namespace
}  // namespace nimbalo
