// The query language as it stood before OR, groups and the new fields: a frozen, test-only copy
// of that parser, reading a text into the flat lists of a Query (no conditions). It keeps the
// old fault that `-` and `!` were ignored on ext:, size: and the type of file:/folder:. Used
// to check that every query valid then answers the same now, apart from that mended fault.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "query/query.h"
#include "query/regex.h"
#include "query/white_space.h"

namespace nimbalo::testing {

// Splits on white space outside double quotes; each quote toggles the quoted state and is dropped,
// so `a "b c"d` gives the tokens a and b cd. A quote left open runs to the end of the text, and
// empty tokens are never pushed.
inline std::vector<std::string> legacy_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        // The bytes of an invalid sequence are never a quote or white space, so they are appended
        // unchanged as the raw bytes the step consumed.
        const Utf8Step s = utf8_decode_step(text, i);
        const std::string_view raw = text.substr(i, s.len);
        i += s.len;
        if (s.valid && s.cp == '"') quoted = !quoted;
        else if (s.valid && !quoted && is_white_space(s.cp)) {
            if (!token.empty()) tokens.push_back(std::move(token));
            token.clear();
        } else token.append(raw);
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

// The old reading of one query, or its one message; `mended` is set when the text negates an
// ext:, size:, file: or folder: token (whose answer the mend changes).
inline Result<Query> legacy_parse(std::string_view text, bool path_mode, bool* mended = nullptr) {
    const std::string size_tail = "' is not a size \xE2\x80\x94 try size:>10mb, size:<1kb or size:1mb..8mb";
    Query q;
    const std::vector<std::string> tokens = legacy_tokens(text);
    if (tokens.size() > kMaxQueryTerms) return fail("too many terms (at most 64 in one query)");
    // First pass: counts regex:/re: tokens, negated or not, so the regex memory budget can be
    // split among them before any is compiled.
    size_t regexes = 0;
    for (const std::string& t : tokens) {
        std::string_view v = t;
        if (v.size() > 1 && (v[0] == '-' || v[0] == '!')) v.remove_prefix(1);
        const std::string f = to_lower_full(v.substr(0, v.find(':')));
        regexes += v.find(':') != std::string_view::npos && (f == "regex" || f == "re");
    }
    // Each pattern gets an equal share: with three regex tokens each gets kRegexMaxMem / 3, while
    // one or none keep the whole budget.
    const int64_t regex_mem = regexes > 1 ? kRegexMaxMem / int64_t(regexes) : kRegexMaxMem;
    for (const std::string& t : tokens) {
        std::string_view token = t;
        const bool negated = token.size() > 1 && (token[0] == '-' || token[0] == '!');
        if (negated) token.remove_prefix(1);
        const size_t colon = token.find(':');
        // The field is the lower-cased text before the first colon; with no colon both field and
        // value are empty. A token such as C:\x has field c, matches no branch and becomes a plain
        // term of the whole token.
        const std::string field = colon == std::string_view::npos ? "" : to_lower_full(token.substr(0, colon));
        const std::string_view value = colon == std::string_view::npos ? "" : token.substr(colon + 1);
        // Negated tokens go to q.excluded, but the ext:, size: and file:/folder: branches write
        // q.exts, q.sizes and q.kind directly, so negation does not reach them.
        auto& target = negated ? q.excluded : q.terms;
        // Flags the queries whose answer differs under the current parser, so a caller comparing
        // answers can set them aside.
        if (mended && negated && (field == "ext" || field == "size" || field == "file" || field == "folder")) *mended = true;
        if (field == "ext") {
            size_t from = 0;
            // Reads a comma-separated list: ext:".JPG, png,," yields jpg and png. White space
            // around pieces and leading dots are dropped, and empty pieces are skipped.
            for (;;) {
                const size_t comma = value.find(',', from);
                std::string_view piece = trim_white_space(value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
                while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
                if (!piece.empty()) q.exts.push_back(to_lower_full(piece));
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
        } else if (field == "size") {
            const std::string_view v = trim_white_space(value);
            SizeFilter f;
            // A range a..b needs both ends to parse; 1mb..8mb becomes a Range with bound and upper
            // taken from the two sides.
            if (const size_t dots = v.find(".."); dots != std::string_view::npos) {
                auto lo = parse_size(v.substr(0, dots)), hi = parse_size(v.substr(dots + 2));
                if (!lo || !hi) return fail("'" + std::string(value) + size_tail);
                f = SizeFilter{SizeOp::Range, *lo, *hi};
            } else {
                std::string_view rest = v;
                // Two-character operators are tested first so that >=5 is not read as > followed
                // by =5. With no operator, f.op keeps SizeFilter's default.
                if (rest.starts_with(">=")) f.op = SizeOp::Ge, rest.remove_prefix(2);
                else if (rest.starts_with("<=")) f.op = SizeOp::Le, rest.remove_prefix(2);
                else if (rest.starts_with(">")) f.op = SizeOp::Gt, rest.remove_prefix(1);
                else if (rest.starts_with("<")) f.op = SizeOp::Lt, rest.remove_prefix(1);
                else if (rest.starts_with("=")) f.op = SizeOp::Eq, rest.remove_prefix(1);
                auto b = parse_size(rest);
                if (!b) return fail("'" + std::string(value) + size_tail);
                f.bound = *b;
            }
            q.sizes.push_back(f);
        } else if (field == "file" || field == "folder") {
            // A later file: or folder: overrides an earlier one; any value also becomes a
            // substring term in the target list.
            q.kind = field == "file" ? Kind::Files : Kind::Folders;
            if (!value.empty()) target.push_back(SubstringTerm{std::string(value), false, true});
        } else if (field == "path") {
            // path: always builds the plain term in path mode, whatever path_mode says.
            auto term = make_plain_term(value, true);
            if (!term) return std::move(term).take_error();
            target.push_back(std::move(*term));
        } else if (field == "case") {
            target.push_back(SubstringTerm{std::string(value), true, path_mode});
        } else if (field == "regex" || field == "re") {
            if (value.empty()) return fail("regex: needs a pattern after it");
            // Compiled with its share of the budget from the first pass; a compile error becomes
            // the query's message.
            auto r = compile_regex(value, regex_mem);
            if (!r) return std::move(r).take_error();
            target.push_back(RegexTerm{std::string(value), std::move(r->matcher), r->case_insensitive, path_mode});
        } else {
            auto term = make_plain_term(token, path_mode);
            if (!term) return std::move(term).take_error();
            target.push_back(std::move(*term));
        }
    }
    // Only a query that sets nothing fails: ext:, alone is empty, while a bare file: counts
    // because it sets kind.
    if (q.terms.empty() && q.excluded.empty() && q.exts.empty() && q.sizes.empty() && q.kind == Kind::Any)
        return fail("empty query");
    return q;
}

}  // namespace nimbalo::testing
