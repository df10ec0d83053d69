#include "query/search.h"

#include <atomic>
#include <optional>
#include <string>

#include "index/contains.h"
#include "index/lookups.h"
#include "index/scan.h"
#include "query/any_needle.h"
#include "query/dupes.h"
#include "query/evaluate.h"
#include "query/plan.h"

namespace nimbalo {

namespace {

// The prefilter text when "name holds it" is exactly "the name's bytes contain it with A-Z
// folded": an ASCII literal under contains_ci, or an ASCII glob piece without i and k (only
// U+0130 and KELVIN SIGN lower-case to ASCII letters, so full lower-casing could otherwise
// find i or k where the bytes hold none).
bool arena_searchable(const Prefilter& p) {
    if (!is_ascii(p.text)) return false;
    return p.fold != PrefilterFold::FullLower || p.text.find_first_of("iIkK") == std::string::npos;
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

// The sides' literals of an alternative, when all can be searched in the arena at once.
std::optional<AnyNeedle> any_needle(const Plan& plan) {
    if (plan.any_of.empty() || plan.any_of.size() > AnyNeedle::kMaxNeedles) return std::nullopt;
    std::vector<std::string> needles;
    for (const Prefilter& p : plan.any_of) {
        if (!arena_searchable(p)) return std::nullopt;
        needles.push_back(folded(p.text));
    }
    return AnyNeedle(std::move(needles));
}

bool has_regex(const Conjunction& q);

bool has_regex(const Condition& c) {
    if (c.has_term && std::holds_alternative<RegexTerm>(c.term)) return true;
    if (c.group && has_regex(*c.group)) return true;
    for (const Condition& a : c.alternatives)
        if (has_regex(a)) return true;
    return false;
}

bool has_regex(const Conjunction& q) {
    for (const auto* terms : {&q.terms, &q.excluded})
        for (const Term& t : *terms)
            if (std::holds_alternative<RegexTerm>(t)) return true;
    for (const Condition& c : q.conditions)
        if (has_regex(c)) return true;
    return false;
}

// Whether the time is up, looking at the clock every 4th call on each thread (a clock read costs
// a fraction of a regex test); once up, up for everyone.
class Deadline {
public:
    explicit Deadline(std::chrono::steady_clock::time_point at) : at_(at) {}
    bool passed() const {
        if (passed_.load(std::memory_order_relaxed)) return true;
        thread_local uint32_t calls = 0;
        if ((++calls & 3) != 0 || std::chrono::steady_clock::now() < at_) return false;
        passed_.store(true, std::memory_order_relaxed);
        return true;
    }
    // Whether some call saw the time up (a scan that finished in time is never failed after it).
    bool was_passed() const { return passed_.load(std::memory_order_relaxed); }

private:
    std::chrono::steady_clock::time_point at_;
    mutable std::atomic<bool> passed_{false};
};

}  // namespace

Result<std::vector<SearchHit>> search_within(const Index& index, std::string_view text, uint64_t limit, bool path_mode,
                                             std::chrono::milliseconds regex_time, const QueryContext& context,
                                             std::chrono::steady_clock::time_point since) {
    auto parsed = parse_query(text, path_mode, context);
    if (!parsed) return std::move(parsed).take_error();
    if (limit == 0) return std::vector<SearchHit>{};
    const Query& q = *parsed;
    const uint64_t requested = limit;
    if (q.dupe) limit = UINT64_MAX;  // every match of the rest counts
    const Plan plan = choose_plan(q, path_mode);

    // The fast paths pass the word as typed: contains_ci folds both sides itself, and
    // lower-casing first would change what it matches for characters whose lower-case form
    // is ASCII or longer (KELVIN SIGN, U+0130), unlike the same word in a longer query.
    std::vector<uint32_t> found;
    if (plan.name_needle) {
        found = scan_names(index, *plan.name_needle, limit);
    } else if (plan.path_needle) {
        found = scan_paths(index, *plan.path_needle, limit);
    } else {
        const PreparedQuery pq(q, plan);
        const bool timed = has_regex(q);
        const Deadline deadline(since + regex_time);
        const DateSpan window = plan.date_window.value_or(DateSpan{});
        const bool windowed = plan.date_window.has_value();
        auto accept = [&](uint32_t i, PathCursor& cursor) {
            if (windowed) {
                const uint64_t t = index.entries[i].modified;
                if (t == 0 || t < window.from || t >= window.to) return false;
            }
            if (timed && deadline.passed()) return false;
            return pq.accept(EntryView(index, i, cursor));
        };
        // A prefilter that is plain ASCII text selects candidates by searching the name text, and
        // so do the literals of an alternative's sides, all in one pass.
        if (plan.prefilter && arena_searchable(*plan.prefilter)) {
            found = scan_name_text(index, folded(plan.prefilter->text), limit, accept);
        } else if (const auto any = any_needle(plan)) {
            const auto find = [&](std::string_view text) {
                const AnyNeedle::Hit h = any->find(text);
                return std::pair<size_t, size_t>{h.pos, h.len};
            };
            found = scan_name_text_with(index, find, limit, accept);
        } else {
            found = scan_with_paths(index, limit, accept);
        }
        if (deadline.was_passed())
            return fail("regex: the search took longer than " + std::to_string(regex_time.count()) +
                        " ms and was stopped; try a simpler pattern");
    }
    if (q.dupe) {
        limit = requested;
        found = keep_duplicates(index, found, limit);
    }
    std::vector<SearchHit> hits;
    hits.reserve(limit < 1024 ? limit : 1024);
    PathCursor cursor(index);  // hits of one folder share its path
    for (uint32_t i : found) {
        if (hits.size() >= limit) break;
        hits.push_back(hit(index, i, cursor));
    }
    return hits;
}

}  // namespace nimbalo
