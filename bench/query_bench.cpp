// search() over 1M- and 10M-entry indexes built from a realistic tree (bench_volume.h), limit
// 100, warm. Each query's hit count is checked so a fast wrong answer cannot pass.
// With NIMBALO_BENCH_DUMP=file, the 10M index's paths (NIMBALO_BENCH_DUMP_SIZE: another size's)
// are written there ('/' separators) for the plocate and grep comparison of bench/compare_plocate.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "bench_volume.h"
#include "index/build.h"
#include "query/dupes.h"
#include "query/search.h"
#include "query/tokenize.h"

namespace nimbalo::bench {
namespace {

const Index& index_of(size_t n) {
    static std::map<size_t, Index> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        it = cache.emplace(n, build_index(make_records(n), 'C')).first;
        const char* dump_size = std::getenv("NIMBALO_BENCH_DUMP_SIZE");
        const size_t dump_n = dump_size ? size_t(std::strtoull(dump_size, nullptr, 10)) : 10'000'000;
        if (const char* dump = std::getenv("NIMBALO_BENCH_DUMP"); dump && n == dump_n) {
            std::ofstream out(dump, std::ios::binary);
            for (const auto& e : it->second.entries) {
                std::string p(it->second.path_of(e).substr(2));
                for (char& c : p)
                    if (c == '\\') c = '/';
                out << p << '\n';
            }
        }
    }
    return it->second;
}

struct QueryCase {
    const char* label;
    const char* text;
    bool path_mode;
    int expect;  // hits expected with limit 100: 100, 0, or -1 for "some"
};

const QueryCase kQueries[] = {
    {"common_word", "lib", false, 100},
    {"no_match", "zqxjv", false, 0},
    {"no_match_path", "zqxjv", true, 0},
    {"glob", "*.so.*", false, 100},
    {"ext", "ext:h", false, 100},
    {"size", "size:>4mb", false, 100},
    {"regex", "regex:^lib.*\\.so$", false, 100},
    {"regex_no_match", "regex:^zqx\\d+q", false, 0},
    {"path_mode", "share\\doc", true, 100},
    {"two_words_rare", "zqxjv lib", false, 0},
    {"excluded_only", "-a", false, 100},
    {"or_three_misses", "zqxjv|qwzxk|vjqzx", false, 0},
    {"or_three_words", "zqxjv|lib|vjqzx", false, 100},
    {"dm_today", "dm:today", false, 0},
    {"dm_2022", "dm:2022", false, 100},
    {"depth_parent", "depth:3 parent:c:\\vol0\\lib", false, -1},
};

void BM_Search(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const QueryCase& q = kQueries[state.range(1)];
    const Index& ix = index_of(n);
    state.SetLabel(q.label);
    size_t hits = 0;
    for (auto _ : state) {
        auto r = search(ix, q.text, 100, q.path_mode);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        hits = r->size();
    }
    if ((q.expect >= 0 && hits != size_t(q.expect)) || (q.expect < 0 && hits == 0))
        state.SkipWithError(("unexpected number of hits: " + std::to_string(hits)).c_str());
    state.counters["hits"] = double(hits);
    state.counters["ns_per_entry"] = benchmark::Counter(double(ix.entries.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Args(benchmark::internal::Benchmark* b) {
    for (int64_t n : {1'000'000, 10'000'000})
        for (int64_t q = 0; q < int64_t(std::size(kQueries)); ++q) b->Args({n, q});
}
BENCHMARK(BM_Search)->Apply(Args)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A pattern too large for RE2's DFA cache, matched against the paths of 1M entries: how long it
// takes unbounded, and how soon the search's time bound stops it (range 0: unbounded, 1: the
// default bound).
void BM_SlowRegex(benchmark::State& state) {
    const Index& ix = index_of(1'000'000);
    const bool bounded = state.range(0) == 1;
    state.SetLabel(bounded ? "bounded" : "unbounded");
    for (auto _ : state) {
        auto r = search_within(ix, "re:\\pL{50}", 100, true, bounded ? kRegexSearchTime : std::chrono::hours(1));
        if (r.ok() == bounded) state.SkipWithError(r.ok() ? "not stopped" : r.error().c_str());
    }
}
BENCHMARK(BM_SlowRegex)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// dupe: over many matches: the rest of the query matches every entry of a kind in 1M, and only
// names shared by two or more are kept (limit 100). The matches of the rest are counted once.
void BM_Dupe(benchmark::State& state) {
    const Index& ix = index_of(1'000'000);
    const char* const rests[] = {"ext:h", "ext:so", "size:>100kb"};
    const std::string rest = rests[state.range(0)];
    auto all = search(ix, rest, UINT64_MAX, false);
    if (!all) {
        state.SkipWithError(all.error().c_str());
        return;
    }
    state.SetLabel(rest);
    state.counters["matches"] = double(all->size());
    size_t hits = 0;
    for (auto _ : state) {
        auto r = search(ix, "dupe: " + rest, 100, false);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        hits = r->size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_Dupe)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dupe: step alone: keeping the duplicated names among the matches of the rest.
void BM_KeepDuplicates(benchmark::State& state) {
    const Index& ix = index_of(1'000'000);
    const char* const rests[] = {"ext:h", "ext:so", "size:>100kb"};
    std::vector<uint32_t> matches;
    for (uint32_t i = 0; i < ix.entries.size(); ++i) {
        const IndexEntry& e = ix.entries[i];
        const std::string_view name = ix.name_of(e);
        const bool take = state.range(0) == 0 ? name.ends_with(".h") : state.range(0) == 1 ? name.ends_with(".so") : (!e.is_dir && e.size > 102400);
        if (take) matches.push_back(i);
    }
    state.SetLabel(rests[state.range(0)]);
    state.counters["matches"] = double(matches.size());
    for (auto _ : state) benchmark::DoNotOptimize(keep_duplicates(ix, matches, 100));
}
BENCHMARK(BM_KeepDuplicates)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parsing a query of 64 words of every kind but regex: (whose compile is its own cost).
void BM_Parse64(benchmark::State& state) {
    const char* const words[] = {"report", "ext:pdf|ext:docx", "-tmp", "size:>1mb", "dm:lastweek", "parent:c:\\users\\me",
                                 "depth:<=3", "<a b>|<c -d>", "wfn:*.txt", "startwith:ab", "endwith:.log", "len:5..20",
                                 "size:huge", "pic:holiday", "-ext:tmp", "dm:2024-01..2024-03"};
    auto counted = [](const std::string& t) {
        size_t c = 0;
        for (const Token& k : tokenize_query(t)) c += k.type == TokenType::Word || k.type == TokenType::Open;
        return c;
    };
    std::string text;
    for (size_t i = 0;; ++i) {
        const std::string longer = text + (text.empty() ? "" : " ") + words[i % std::size(words)];
        if (counted(longer) > kMaxQueryTerms) break;
        text = longer;
    }
    const size_t n = counted(text);
    for (auto _ : state) {
        auto q = parse_query(text, false);
        if (!q) {
            state.SkipWithError(q.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(q);
    }
    state.SetLabel(std::to_string(n) + " words and groups");
}
BENCHMARK(BM_Parse64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbalo::bench

BENCHMARK_MAIN();
