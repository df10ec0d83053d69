// One line of text per parsed query, for tables of expected parses: terms, -excluded, ext=...,
// size filters, the kind, then each condition (groups in < >, alternatives in any{... | ...}).
// Test-only.
#pragma once

#include <string>

#include "query/query.h"

namespace nimbalo::testing {

// Turns each kind of Term into a short tag. Substrings print as sub or case, globs as glob, and
// regexes as re or re-cs. ",path" goes inside the parentheses when the term is on the path.
// Anything that is neither a substring nor a glob is taken with std::get as a RegexTerm, which
// throws std::bad_variant_access if it is not.
inline std::string describe_term(const Term& t) {
    if (const auto* s = std::get_if<SubstringTerm>(&t))
        return std::string(s->case_sensitive ? "case" : "sub") + "(" + s->text + (s->on_path ? ",path)" : ")");
    if (const auto* g = std::get_if<GlobTerm>(&t)) return "glob(" + g->pattern + (g->on_path ? ",path)" : ")");
    const auto& r = std::get<RegexTerm>(t);
    return std::string(r.case_insensitive ? "re(" : "re-cs(") + r.pattern + (r.on_path ? ",path)" : ")");
}

// Indexed by the op cast to int, so the entries must follow the enum's order. Only SizeOp::Range
// adds "..upper" after the bound.
inline const char* const kOps[] = {">", ">=", "<", "<=", "=", "range"};

// Declared ahead because describe_cond prints a Group through describe_conj, which in turn calls
// describe_cond for each condition.
inline std::string describe_conj(const Conjunction& q);

inline std::string describe_cond(const Condition& c) {
    std::string out = c.negated ? "-" : "";
    auto exts = [&] {
        std::string e;
        for (const auto& x : c.exts) e += (e.empty() ? "" : ",") + x;
        return e;
    };
    // Worked out once for every type and empty when there is no term; the Type, Macro and Name
    // cases embed it.
    const std::string term = c.has_term ? describe_term(c.term) : "";
    switch (c.type) {
        case CondType::Term: return out + term;
        case CondType::Exts: return out + "ext{" + exts() + "}";
        case CondType::Size:
            return out + "size" + kOps[int(c.size.op)] + std::to_string(c.size.bound) +
                   (c.size.op == SizeOp::Range ? ".." + std::to_string(c.size.upper) : "");
        case CondType::Type: return out + (c.kind == Kind::Files ? "files{" : "folders{") + term + "}";
        // Only the first 12 characters of the joined extension list are kept; a shorter list is
        // printed whole.
        case CondType::Macro: return out + "macro{" + exts().substr(0, 12) + "|" + term + "}";
        case CondType::Date: return out + "date{" + std::to_string(c.date.from) + "," + std::to_string(c.date.to) + "}";
        case CondType::Parent: return out + "parent{" + c.text + "}";
        case CondType::Depth:
        case CondType::Len:
            return out + (c.type == CondType::Depth ? "depth" : "len") + kOps[int(c.count.op)] + std::to_string(c.count.bound) +
                   (c.count.op == SizeOp::Range ? ".." + std::to_string(c.count.upper) : "");
        case CondType::Name:
            // A term takes precedence over the mode, so it always prints as wfn{term}; without a
            // term, the mode picks wfn, start or end around the plain text.
            if (c.has_term) return out + "wfn{" + term + "}";
            return out + (c.mode == NameMode::Whole ? "wfn{" : c.mode == NameMode::Start ? "start{" : "end{") + c.text + "}";
        case CondType::Group: return out + "<" + describe_conj(*c.group) + ">";
        case CondType::Any: {
            std::string alts;
            // Alternatives are joined with " | " and recurse, so nested groups and any{}
            // conditions print inside.
            for (const auto& a : c.alternatives) alts += (alts.empty() ? "" : " | ") + describe_cond(a);
            return out + "any{" + alts + "}";
        }
    }
    // Reached only for a type the switch does not list, and yields just the negation prefix.
    return out;
}

// One line per list: terms, then -excluded, then ext=..., size filters, the kind, the conditions.
inline std::string describe_conj(const Conjunction& q) {
    std::string out;
    // Puts a single space between items and none before the first, so an empty conjunction prints
    // as "".
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    for (const auto& t : q.terms) add(describe_term(t));
    for (const auto& t : q.excluded) add("-" + describe_term(t));
    for (const auto& e : q.exts) add("ext=" + e);
    for (const auto& f : q.sizes)
        add(std::string("size") + kOps[int(f.op)] + std::to_string(f.bound) + (f.op == SizeOp::Range ? ".." + std::to_string(f.upper) : ""));
    if (q.kind == Kind::Files) add("files");
    if (q.kind == Kind::Folders) add("folders");
    for (const auto& c : q.conditions) add(describe_cond(c));
    return out;
}

inline std::string describe(const Result<Query>& r) {
    // A failed parse prints as "error: " plus its message; a successful one gets " dupe" added
    // when its dupe flag is set.
    if (!r) return "error: " + r.error();
    return describe_conj(*r) + (r->dupe ? " dupe" : "");
}

}  // namespace nimbalo::testing
