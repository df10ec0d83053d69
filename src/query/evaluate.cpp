/*
 * Evaluates a parsed query against index entries. Each term, condition and conjunction is prepared
 * once into an object that holds the matcher it needs. Conjunction accept checks cheap filters
 * first, then terms, excluded terms and conditions, and groups and alternatives recurse into
 * nested prepared objects. PreparedQuery puts an optional name prefilter from the plan in front of
 * the root. These objects keep pointers or references into the Query and its terms, so the Query
 * must outlive them. Non-ASCII text is lowered into one reused thread-local buffer.
 */
#include "query/evaluate.h"

#include <re2/re2.h>

#include "common/unicode.h"
#include "query/plan.h"
#include "query/wildcard.h"

namespace nimbalo {

namespace {

thread_local std::string t_text_lowered;

// The view points into the thread-local buffer, and the next lowered_copy on the same thread
// overwrites it. Each caller therefore finishes its comparison before lowering anything else.
std::string_view lowered_copy(std::string_view s) {
    t_text_lowered.clear();
    append_lower_full(t_text_lowered, s);
    return t_text_lowered;
}

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The folded side must already be folded; only h is folded here, and only A-Z.
bool folded_equal(std::string_view h, std::string_view folded) {
    if (h.size() != folded.size()) return false;
    for (size_t i = 0; i < h.size(); ++i)
        if (fold(h[i]) != folded[i]) return false;
    return true;
}

}  // namespace

// The needle starts empty and is replaced only for a case-insensitive substring term.
PreparedTerm::PreparedTerm(const Term& term) : type_(Type::Ci), needle_(std::string_view{}) {
    if (const auto* s = std::get_if<SubstringTerm>(&term)) {
        on_path_ = s->on_path;
        if (s->case_sensitive) {
            type_ = Type::Exact;
            text_ = s->text;
        } else {
            type_ = Type::Ci;
            needle_ = CiNeedle(s->text);
        }
    } else if (const auto* g = std::get_if<GlobTerm>(&term)) {
        on_path_ = g->on_path;
        type_ = Type::Glob;
        text_ = g->pattern;
        // matches uses this to take the direct wildcard path when both sides are ASCII, and to
        // fully lower both sides otherwise.
        pattern_ascii_ = is_ascii(g->pattern);
        lowered_ = to_lower_full(g->pattern);
    } else {
        const auto& r = std::get<RegexTerm>(term);
        on_path_ = r.on_path;
        type_ = Type::Regex;
        // This borrows the matcher owned by the term, so the term must outlive this object.
        regex_ = r.matcher.get();
    }
}

bool PreparedTerm::matches(std::string_view h) const {
    switch (type_) {
        case Type::Ci: return needle_.contained_in(h);
        case Type::Exact: return h.find(text_) != std::string_view::npos;
        case Type::Glob:
            if (pattern_ascii_ && is_ascii(h)) return wildcard_match(text_, h, true);
            return wildcard_match(lowered_, lowered_copy(h), false);
        // PartialMatch succeeds when the pattern matches anywhere in h.
        case Type::Regex: return RE2::PartialMatch(re2::StringPiece(h.data(), h.size()), *regex_);
    }
    return false;
}

// ASCII text is folded byte by byte and other text is fully lowered, matching the two comparison
// paths.
FoldedText::FoldedText(std::string_view text) : ascii_(is_ascii(text)) {
    if (ascii_) {
        folded_.reserve(text.size());
        for (char c : text) folded_ += fold(c);
    } else {
        folded_ = to_lower_full(text);
    }
}

// When either side is ASCII the bytes compare with A-Z folded (a non-ASCII text then never
// equals an ASCII name); otherwise both sides compare fully lower-cased.
bool FoldedText::equals(std::string_view h) const {
    if (ascii_ || is_ascii(h)) return ascii_ && folded_equal(h, folded_);
    return lowered_copy(h) == folded_;
}

bool FoldedText::starts(std::string_view h) const {
    // The split is the same as in equals: an ASCII side compares folded bytes, and two non-ASCII
    // sides compare after h is lowered.
    if (ascii_ || is_ascii(h)) return ascii_ && h.size() >= folded_.size() && folded_equal(h.substr(0, folded_.size()), folded_);
    return lowered_copy(h).starts_with(folded_);
}

bool FoldedText::ends(std::string_view h) const {
    if (ascii_ || is_ascii(h))
        return ascii_ && h.size() >= folded_.size() && folded_equal(h.substr(h.size() - folded_.size()), folded_);
    return lowered_copy(h).ends_with(folded_);
}

bool matches(const Term& term, std::string_view name, std::string_view path) {
    // Each call prepares the term again, so it pays the full preparation cost.
    const PreparedTerm t(term);
    return t.matches(t.on_path() ? path : name);
}

bool extension_matches(std::string_view name, const std::vector<std::string>& exts) {
    // The last dot is used, so archive.tar.gz gives gz. A name without a dot never matches, and
    // "name." yields an empty extension.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view raw = name.substr(dot + 1);
    // exts must already be lower-cased. An ASCII extension is folded on the fly; any other is
    // lowered once.
    if (is_ascii(raw)) {
        for (const auto& e : exts)
            if (folded_equal(raw, e)) return true;
        return false;
    }
    const std::string ext = to_lower_full(raw);
    for (const auto& e : exts)
        if (e == ext) return true;
    return false;
}

PreparedCondition::PreparedCondition(const Condition& c) : c_(&c), negated_(c.negated) {
    // term_ and text_ are filled only for the condition types that read them, and test reads them
    // at index 0.
    if (c.has_term) term_.emplace_back(c.term);
    if (c.type == CondType::Name || c.type == CondType::Parent) text_.emplace_back(c.text);
    for (const Condition& a : c.alternatives) alternatives_.emplace_back(a);
    if (c.group) group_ = std::make_unique<PreparedConjunction>(*c.group);
}

PreparedCondition::~PreparedCondition() = default;
PreparedCondition::PreparedCondition(PreparedCondition&&) noexcept = default;

bool PreparedCondition::test(const EntryView& e) const {
    const Condition& c = *c_;
    switch (c.type) {
        case CondType::Term: return term_[0].matches(e);
        // Folders never match extension or size conditions.
        case CondType::Exts: return !e.is_dir() && extension_matches(e.name(), c.exts);
        case CondType::Size: return !e.is_dir() && size_filter_holds(c.size, e.size());
        case CondType::Type:
            if (e.is_dir() != (c.kind == Kind::Folders)) return false;
            return term_.empty() || term_[0].matches(e);
        case CondType::Macro:
            if (e.is_dir() || !extension_matches(e.name(), c.exts)) return false;
            return term_.empty() || term_[0].matches(e);
        case CondType::Date: {
            const uint64_t t = e.modified();
            // A time of 0 counts as unknown and never matches. The span includes its start and
            // excludes its end.
            return t != 0 && t >= c.date.from && t < c.date.to;
        }
        case CondType::Parent: return text_[0].equals(e.parent_path());
        case CondType::Depth: return count_filter_holds(c.count, e.depth());
        case CondType::Len: return count_filter_holds(c.count, count_chars(e.name()));
        case CondType::Name:
            if (!term_.empty()) return term_[0].matches(e.name());
            if (c.mode == NameMode::Whole) return text_[0].equals(e.name());
            return c.mode == NameMode::Start ? text_[0].starts(e.name()) : text_[0].ends(e.name());
        case CondType::Group: return group_->accept(e);
        case CondType::Any:
            // Stops at the first alternative that holds.
            for (const PreparedCondition& a : alternatives_)
                if (a.holds(e)) return true;
            return false;
    }
    return false;
}

PreparedConjunction::PreparedConjunction(const Conjunction& c) : c_(c) {
    for (const Term& t : c.terms) terms_.emplace_back(t);
    for (const Term& t : c.excluded) excluded_.emplace_back(t);
    for (const Condition& x : c.conditions) conditions_.emplace_back(x);
}

bool PreparedConjunction::accept(const EntryView& e) const {
    // Cheap checks run first: kind, then sizes (any size filter rules out folders), then
    // extensions, all before text matching.
    if (c_.kind == Kind::Files && e.is_dir()) return false;
    if (c_.kind == Kind::Folders && !e.is_dir()) return false;
    if (!c_.sizes.empty()) {
        if (e.is_dir()) return false;
        for (const SizeFilter& f : c_.sizes)
            if (!size_filter_holds(f, e.size())) return false;
    }
    if (!c_.exts.empty()) {
        if (e.is_dir() || !extension_matches(e.name(), c_.exts)) return false;
    }
    for (const PreparedTerm& t : terms_)
        if (!t.matches(e)) return false;
    for (const PreparedTerm& t : excluded_)
        if (t.matches(e)) return false;
    for (const PreparedCondition& c : conditions_)
        if (!c.holds(e)) return false;
    return true;
}

// prefilter_ is built empty and replaced only when the plan carries a prefilter.
PreparedQuery::PreparedQuery(const Query& q, const Plan& plan) : root_(q), prefilter_(std::string_view{}) {
    if (plan.prefilter) {
        has_prefilter_ = true;
        prefilter_fold_ = plan.prefilter->fold;
        prefilter_ = CiNeedle(plan.prefilter->text);
        prefilter_lowered_ = to_lower_full(plan.prefilter->text);
    }
}

bool PreparedQuery::prefilter_holds(std::string_view name) const {
    if (prefilter_fold_ == PrefilterFold::ContainsCi) return prefilter_.contained_in(name);
    // Uses a folded byte search when both sides are ASCII; otherwise the name is lowered into the
    // thread-local buffer.
    if (is_ascii(prefilter_.text()) && is_ascii(name))
        return find_ascii_folded(name, prefilter_lowered_) != std::string_view::npos;
    return lowered_copy(name).find(prefilter_lowered_) != std::string_view::npos;
}

bool PreparedQuery::accept(const EntryView& e) const {
    // The prefilter reads only the name, and entries it rejects skip the whole condition tree.
    if (has_prefilter_ && !prefilter_holds(e.name())) return false;
    return root_.accept(e);
}

}  // namespace nimbalo
