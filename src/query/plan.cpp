/*
 * Builds the evaluation plan for a parsed query. A lone case-insensitive substring with no other
 * filter goes straight to a name or path needle. Otherwise the plan records whether any term or
 * condition needs the entry's path. It intersects the query's own non-negated date conditions into
 * one window. It then takes the longest literal of at least 3 characters that every matching name
 * must contain. Failing that, it takes the literals of the sides of the first top-level
 * alternative whose every side offers one.
 */
#include "query/plan.h"

#include <optional>

#include "query/regex.h"

namespace nimbalo {

size_t count_chars(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string glob_longest_literal(std::string_view pattern) {
    std::string_view best;
    size_t best_chars = 0;
    size_t from = 0;
    // The loop runs while from <= size so that the piece after the last wildcard is looked at too.
    // For "ab*cde?f" the pieces are "ab", "cde" and "f", giving "cde". Empty pieces between
    // adjacent wildcards count 0 and never win, and the strict > keeps the first of equally long
    // pieces.
    while (from <= pattern.size()) {
        size_t cut = pattern.find_first_of("*?", from);
        if (cut == std::string_view::npos) cut = pattern.size();
        const std::string_view piece = pattern.substr(from, cut - from);
        if (count_chars(piece) > best_chars) {
            best = piece;
            best_chars = count_chars(piece);
        }
        from = cut + 1;
    }
    return std::string(best);
}

namespace {

std::optional<Prefilter> offer(const Term& t) {
    // A term tested against the path says nothing about the name, so it offers no name literal.
    if (term_on_path(t)) return std::nullopt;
    Prefilter candidate;
    if (const auto* s = std::get_if<SubstringTerm>(&t)) {
        candidate = {s->text, PrefilterFold::ContainsCi};
    } else if (const auto* g = std::get_if<GlobTerm>(&t)) {
        candidate = {glob_longest_literal(g->pattern), PrefilterFold::FullLower};
    } else if (const auto* r = std::get_if<RegexTerm>(&t)) {
        // The regex's required literal is tested with the same contains_ci folding as plain words.
        candidate = {regex_required_literal(r->pattern, r->case_insensitive), PrefilterFold::ContainsCi};
    }
    // A term with no usable literal leaves the text empty, and any literal shorter than 3
    // characters is dropped here.
    if (count_chars(candidate.text) < 3) return std::nullopt;
    return candidate;
}

// A later candidate replaces the current one only if it is strictly longer.
void consider(std::optional<Prefilter>& best, std::optional<Prefilter> candidate) {
    if (candidate && (!best || count_chars(candidate->text) > count_chars(best->text))) best = std::move(candidate);
}

std::optional<Prefilter> best_of(const Conjunction& c);

std::optional<Prefilter> offer(const Condition& c) {
    // A negated condition matches entries that lack something, so no literal can be required of
    // them.
    if (c.negated) return std::nullopt;
    switch (c.type) {
        case CondType::Term: return offer(c.term);
        // Only a macro's term can give a literal; its extensions are not name text.
        case CondType::Macro: return c.has_term ? offer(c.term) : std::nullopt;
        case CondType::Name:
            if (c.has_term) return offer(c.term);
            // Whether the mode is whole, start or end, the name contains the text, so the text
            // serves as a contains literal.
            if (count_chars(c.text) < 3) return std::nullopt;
            return Prefilter{c.text, PrefilterFold::ContainsCi};
        // Every part of a group must hold, so the group's best literal is required of the whole
        // condition.
        case CondType::Group: return best_of(*c.group);
        default: return std::nullopt;
    }
}

std::optional<Prefilter> best_of(const Conjunction& c) {
    std::optional<Prefilter> best;
    for (const Term& t : c.terms) consider(best, offer(t));
    for (const Condition& x : c.conditions) consider(best, offer(x));
    return best;
}

void note_paths(const Conjunction& c, bool& needs_path);

void note_paths(const Condition& c, bool& needs_path) {
    // The flag only ever turns on; it looks inside negated conditions, alternatives and groups
    // too, because all of them are still evaluated.
    if (c.has_term) needs_path |= term_on_path(c.term);
    needs_path |= c.type == CondType::Parent || c.type == CondType::Depth || c.type == CondType::Type;
    for (const Condition& a : c.alternatives) note_paths(a, needs_path);
    if (c.group) note_paths(*c.group, needs_path);
}

void note_paths(const Conjunction& c, bool& needs_path) {
    // Excluded terms are still tested against each entry, so a path-based one needs the path as
    // well.
    for (const Term& t : c.terms) needs_path |= term_on_path(t);
    for (const Term& t : c.excluded) needs_path |= term_on_path(t);
    for (const Condition& x : c.conditions) note_paths(x, needs_path);
}

}  // namespace

Plan choose_plan(const Query& q, bool path_mode) {
    Plan plan;
    if (q.terms.size() == 1 && q.excluded.empty() && q.exts.empty() && q.sizes.empty() && q.kind == Kind::Any &&
        q.conditions.empty() && !q.dupe) {
        if (const auto* s = std::get_if<SubstringTerm>(&q.terms[0]); s && !s->case_sensitive) {
            if (!s->on_path) {
                plan.name_needle = s->text;
                return plan;
            }
            // An on-path word takes the path fast path only in path mode; otherwise it falls
            // through to general evaluation.
            if (path_mode) {
                plan.path_needle = s->text;
                return plan;
            }
        }
    }
    note_paths(q, plan.needs_path);
    for (const Condition& c : q.conditions) {
        if (c.type != CondType::Date || c.negated) continue;
        // Narrows the window to the intersection: conditions [10,50) and [30,80) give [30,50). If
        // from ends at or past to, no entry can pass.
        DateSpan w = plan.date_window.value_or(DateSpan{});
        if (c.date.from > w.from) w.from = c.date.from;
        if (c.date.to < w.to) w.to = c.date.to;
        plan.date_window = w;
    }
    plan.prefilter = best_of(q);
    // The alternative's literals are only looked for when no single prefilter was found.
    if (plan.prefilter) return plan;
    for (const Condition& c : q.conditions) {
        if (c.type != CondType::Any || c.negated) continue;
        std::vector<Prefilter> sides;
        for (const Condition& a : c.alternatives) {
            auto o = offer(a);
            // One side without a literal spoils the whole alternative; the size check below then
            // fails, and the next alternative is tried.
            if (!o) break;
            sides.push_back(std::move(*o));
        }
        if (sides.size() == c.alternatives.size()) {
            plan.any_of = std::move(sides);
            break;
        }
    }
    return plan;
}

}  // namespace nimbalo
