// A plain single-threaded reference evaluation of a parsed query over an index: every entry in
// index order, no fast paths, no prefilter, no chunks, and its own slow containment and glob
// matchers written from the rules, conditions, groups and alternatives by plain recursion, and
// dupe: by counting names in a map. Test-only.
#pragma once

#include <re2/re2.h>

#include <map>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "index/index.h"
#include "query/query.h"

namespace nimbalo::testing {

inline bool ref_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

inline std::string ref_fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return out;
}

inline bool ref_contains_ci(std::string_view h, std::string_view n) {
    if (n.empty()) return true;
    // Byte lengths are compared before folding, so a needle longer than the haystack fails early.
    if (n.size() > h.size()) return false;
    // When either side is ASCII, only A-Z folding is used on both; full lowering is used only when
    // both contain non-ASCII bytes.
    if (ref_ascii(h) || ref_ascii(n)) return ref_fold(h).find(ref_fold(n)) != std::string::npos;
    return to_lower_full(h).find(to_lower_full(n)) != std::string::npos;
}

// Glob over bytes ('?' one byte, '*' any run) by the textbook dynamic programme:
// m[i][j] = the first i pattern bytes match the first j text bytes. Exact for texts without
// '*' and '?' bytes, which is all the reference is used on. O(|pattern| * |text|).
inline bool ref_glob_bytes(std::string_view p, std::string_view s) {
    // Only two rows are kept: m for the pattern bytes so far, and next for one more. Every next[j]
    // is assigned each round, so next needs no clearing.
    std::vector<char> m(s.size() + 1, 0), next(s.size() + 1, 0);
    m[0] = 1;
    for (size_t i = 0; i < p.size(); ++i) {
        for (size_t j = 0; j <= s.size(); ++j) {
            // A star matches nothing (m[j]) or one more byte (next[j-1]). For p=a* and s=ab, the
            // row after a is 0,1,0 and after * it is 0,1,1, so m[2] is true.
            if (p[i] == '*') next[j] = m[j] || (j > 0 && next[j - 1]);
            else next[j] = j > 0 && m[j - 1] && (p[i] == '?' || p[i] == s[j - 1]);
        }
        m.swap(next);
    }
    return m[s.size()];
}

inline bool ref_glob(std::string_view pattern, std::string_view text) {
    // Unlike the containment check, A-Z folding here needs both sides to be ASCII.
    if (ref_ascii(pattern) && ref_ascii(text)) return ref_glob_bytes(ref_fold(pattern), ref_fold(text));
    return ref_glob_bytes(to_lower_full(pattern), to_lower_full(text));
}

inline bool ref_term(const Term& t, std::string_view name, std::string_view path) {
    if (const auto* s = std::get_if<SubstringTerm>(&t)) {
        const std::string_view h = s->on_path ? path : name;
        return s->case_sensitive ? h.find(s->text) != std::string_view::npos : ref_contains_ci(h, s->text);
    }
    if (const auto* g = std::get_if<GlobTerm>(&t)) return ref_glob(g->pattern, g->on_path ? path : name);
    // Anything that is not a substring or glob term is read as a regex; std::get throws if the
    // variant holds another type.
    const auto& r = std::get<RegexTerm>(t);
    const std::string_view h = r.on_path ? path : name;
    // PartialMatch succeeds on a match anywhere in the haystack; any case-insensitivity comes from
    // how the matcher was compiled.
    return RE2::PartialMatch(re2::StringPiece(h.data(), h.size()), *r.matcher);
}

inline bool ref_size(const SizeFilter& f, uint64_t s) {
    switch (f.op) {
        case SizeOp::Gt: return s > f.bound;
        case SizeOp::Ge: return s >= f.bound;
        case SizeOp::Lt: return s < f.bound;
        case SizeOp::Le: return s <= f.bound;
        case SizeOp::Eq: return s == f.bound;
        // Range is inclusive at both ends: 1..8 accepts 1 and 8.
        case SizeOp::Range: return s >= f.bound && s <= f.upper;
    }
    return false;
}

inline bool ref_ext(std::string_view name, const std::vector<std::string>& exts) {
    // The extension is what follows the last dot: archive.tar.gz gives gz and .bashrc gives
    // bashrc. A name with no dot never matches.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = to_lower_full(name.substr(dot + 1));
    for (const auto& x : exts)
        if (x == ext) return true;
    return false;
}

// Equality, start or end under the plain-term folding rule.
inline bool ref_compare(std::string_view h, std::string_view text, NameMode mode) {
    std::string a, b;
    if (ref_ascii(h) || ref_ascii(text)) {
        a = ref_fold(h);
        b = ref_fold(text);
    } else {
        a = to_lower_full(h);
        b = to_lower_full(text);
    }
    if (mode == NameMode::Whole) return a == b;
    if (mode == NameMode::Start) return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
    // End mode compares the tail: report.PDF ends with .pdf.
    return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
}

// Counts decoder steps, so each multi-byte sequence counts once: é.txt has length 5.
inline uint64_t ref_code_points(std::string_view s) {
    uint64_t n = 0;
    size_t i = 0;
    while (i < s.size()) {
        i += utf8_decode_step(s, i).len;
        ++n;
    }
    return n;
}

inline bool ref_conj(const Conjunction& q, const IndexEntry& e, std::string_view name, std::string_view path);

// Returns the condition's own match; its negated flag is applied by the caller, in ref_conj and in
// the Any case.
inline bool ref_cond_raw(const Condition& c, const IndexEntry& e, std::string_view name, std::string_view path) {
    // True when the condition carries no term, so Type and Macro then rest on their other tests
    // alone.
    const bool term_ok = !c.has_term || ref_term(c.term, name, path);
    switch (c.type) {
        case CondType::Term: return ref_term(c.term, name, path);
        // Extension, size and macro conditions never match folders.
        case CondType::Exts: return !e.is_dir && ref_ext(name, c.exts);
        case CondType::Size: return !e.is_dir && ref_size(c.size, e.size);
        case CondType::Type: return e.is_dir == (c.kind == Kind::Folders) && term_ok;
        case CondType::Macro: return !e.is_dir && ref_ext(name, c.exts) && term_ok;
        // A modified time of 0 never matches; the window includes from and excludes to.
        case CondType::Date: return e.modified != 0 && e.modified >= c.date.from && e.modified < c.date.to;
        case CondType::Parent: {
            // The parent is the path before the last backslash; with no backslash, rfind's npos
            // keeps the whole path.
            const std::string_view parent = path.substr(0, path.rfind('\\'));
            return ref_compare(parent, c.text, NameMode::Whole);
        }
        case CondType::Depth: {
            uint64_t d = 0;
            // Depth counts backslashes: C:\a\b.txt has depth 2.
            for (char ch : path) d += ch == '\\';
            return ref_size(SizeFilter{c.count.op, c.count.bound, c.count.upper}, d);
        }
        case CondType::Len: return ref_size(SizeFilter{c.count.op, c.count.bound, c.count.upper}, ref_code_points(name));
        case CondType::Name:
            // With a term, this is a glob on the name; otherwise it is a whole, start or end
            // comparison of the text.
            if (c.has_term) return ref_glob(std::get<GlobTerm>(c.term).pattern, name);
            return ref_compare(name, c.text, c.mode);
        case CondType::Group: return ref_conj(*c.group, e, name, path);
        case CondType::Any:
            // True if any alternative, after its own negation, matches; an empty list matches
            // nothing.
            for (const Condition& a : c.alternatives)
                if (ref_cond_raw(a, e, name, path) != a.negated) return true;
            return false;
    }
    return false;
}

// Every test must pass, in order: kind, sizes, extensions, included terms, excluded terms, then
// conditions.
inline bool ref_conj(const Conjunction& q, const IndexEntry& e, std::string_view name, std::string_view path) {
    if (q.kind == Kind::Files && e.is_dir) return false;
    if (q.kind == Kind::Folders && !e.is_dir) return false;
    // Any size filter excludes folders, and all filters must hold together.
    if (!q.sizes.empty()) {
        if (e.is_dir) return false;
        for (const auto& f : q.sizes)
            if (!ref_size(f, e.size)) return false;
    }
    if (!q.exts.empty() && (e.is_dir || !ref_ext(name, q.exts))) return false;
    for (const Term& t : q.terms)
        if (!ref_term(t, name, path)) return false;
    for (const Term& t : q.excluded)
        if (ref_term(t, name, path)) return false;
    for (const Condition& c : q.conditions)
        if (ref_cond_raw(c, e, name, path) == c.negated) return false;
    return true;
}

inline bool ref_accept(const Query& q, const IndexEntry& e, std::string_view name, std::string_view path) {
    return ref_conj(q, e, name, path);
}

// Paths of the first `limit` accepted entries, in index order; with dupe: only those whose
// name (A-Z folded) another accepted entry shares.
inline std::vector<std::string> ref_search(const Index& ix, const Query& q, uint64_t limit) {
    // Everything is accepted first, without the limit, because the dupe: counts must cover every
    // accepted entry.
    std::vector<const IndexEntry*> accepted;
    for (const IndexEntry& e : ix.entries)
        if (ref_accept(q, e, ix.name_of(e), ix.path_of(e))) accepted.push_back(&e);
    std::map<std::string, int> names;
    // Names are counted after A-Z folding only, so a.TXT and A.txt count as the same name.
    for (const IndexEntry* e : accepted) ++names[ref_fold(ix.name_of(*e))];
    std::vector<std::string> out;
    for (const IndexEntry* e : accepted) {
        // The limit counts emitted paths, so non-duplicates skipped under dupe: do not use it up;
        // a limit of 0 gives an empty list.
        if (out.size() >= limit) break;
        if (!q.dupe || names[ref_fold(ix.name_of(*e))] >= 2) out.emplace_back(ix.path_of(*e));
    }
    return out;
}

}  // namespace nimbalo::testing
