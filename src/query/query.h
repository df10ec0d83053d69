// Query: one parsed query of the search language.
// A query is a list of conditions joined by AND (a `Conjunction`); groups `< >` are nested
// lists, and `|` joins single conditions or groups into an alternative. Inside each list the
// plain rules hold: every term in `terms` must match, none in `excluded` may, an entry must have
// one of `exts` (when any), pass every size filter in `sizes`, and `kind` restricts
// files/folders; everything else (negated filters, alternatives, groups and the fields beyond
// ext:/size:/file:/folder:) is a `Condition` in `conditions`, each of which must hold.
// A Query owns all its parts; its compiled regular expressions are immutable and shared
// read-only by every worker of a search (RE2 matching is thread-safe). Dates are resolved to
// absolute instants at parse time, against the clock and time zone in `QueryContext`.
// parse_query never throws; an unreadable query yields exactly one message (see parse.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "query/local_zone.h"

namespace re2 {
class RE2;
}

namespace nimbalo {

struct SubstringTerm {
    std::string text;  // as typed, never lower-cased
    bool case_sensitive = false;
    bool on_path = false;
};

struct GlobTerm {
    std::string pattern;  // holds at least one * or ?
    bool on_path = false;
};

struct RegexTerm {
    std::string pattern;                         // the source text (for the prefilter)
    std::shared_ptr<const re2::RE2> matcher;     // never null
    bool case_insensitive = true;                // how it was compiled
    bool on_path = false;
};

using Term = std::variant<SubstringTerm, GlobTerm, RegexTerm>;

enum class Kind : uint8_t { Files = 0, Folders = 1, Any = 2 };

enum class SizeOp : uint8_t { Gt, Ge, Lt, Le, Eq, Range };

struct SizeFilter {
    SizeOp op = SizeOp::Ge;
    uint64_t bound = 0;
    uint64_t upper = 0;  // Range only
    bool operator==(const SizeFilter&) const = default;
};

// A count (depth:, len:): the same operators as a size, but a bare number means exactly.
struct CountFilter {
    SizeOp op = SizeOp::Eq;
    uint64_t bound = 0;
    uint64_t upper = 0;  // Range only
};

// Modification times from `from` (inclusive) to `to` (exclusive), as FILETIMEs.
struct DateSpan {
    uint64_t from = 0;
    uint64_t to = UINT64_MAX;
};

enum class NameMode : uint8_t { Whole, Start, End };

enum class CondType : uint8_t {
    Term,    // `term`
    Exts,    // `exts` (files only)
    Size,    // `size` (files only)
    Type,    // `kind`, and the entry's path must contain `term` when it has one
    Macro,   // `exts` (files only), and `term` when it has one
    Date,    // `date` (entries with no time never match)
    Parent,  // the parent folder's path equals `text` (compared as plain terms)
    Depth,   // `count` over the number of components below the root
    Len,     // `count` over the name's characters
    Name,    // the name equals, starts or ends with `text` (`mode`), or matches the glob `term`
    Group,   // every part of `group`
    Any,     // one of `alternatives`
};

struct Conjunction;

struct Condition {
    CondType type = CondType::Term;
    bool negated = false;
    bool has_term = false;
    Term term;
    std::vector<std::string> exts;
    SizeFilter size;
    Kind kind = Kind::Any;
    DateSpan date;
    std::string text;
    NameMode mode = NameMode::Whole;
    CountFilter count;
    std::vector<Condition> alternatives;
    std::shared_ptr<const Conjunction> group;
};

struct Conjunction {
    std::vector<Term> terms;
    std::vector<Term> excluded;
    std::vector<std::string> exts;  // lower-cased, non-empty, no leading dots
    std::vector<SizeFilter> sizes;
    Kind kind = Kind::Any;
    std::vector<Condition> conditions;
};

struct Query : Conjunction {
    bool dupe = false;  // keep only entries whose name another match shares
};

// What a query's dates are resolved against: the time now and the local time zone.
struct QueryContext {
    uint64_t now = 0;                    // FILETIME, UTC
    const LocalZone* zone = nullptr;     // never null in a context in use
};

// The machine's clock and time zone.
QueryContext system_query_context();

bool term_on_path(const Term& t);

// At most this many terms and filters (words) in one query, negated ones included: every term
// is tested against every name, and a regex term costs a compiled program.
inline constexpr size_t kMaxQueryTerms = 64;

Result<Query> parse_query(std::string_view text, bool path_mode, const QueryContext& context);
inline Result<Query> parse_query(std::string_view text, bool path_mode) {
    return parse_query(text, path_mode, system_query_context());
}

// A bare word, a path: value or a token whose prefix is no field keyword. Fails with
// "empty term" for an empty text.
Result<Term> make_plain_term(std::string_view text, bool force_path);

// "10mb", "1.5 KB", "1,024kb", "0.4b": bytes, truncated toward zero; 2^64 or more saturates
// at 2^64 - 1. Units k/kb, m/mb, g/gb, b (powers of 1024), none means bytes.
Result<uint64_t> parse_size(std::string_view text);

bool size_filter_holds(const SizeFilter& f, uint64_t size);
bool count_filter_holds(const CountFilter& f, uint64_t value);

}  // namespace nimbalo
